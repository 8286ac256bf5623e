# Reference model of the ocean patch in numpy: numpy's FFT in place of the radix-2 transform, the
# C library's rand() through ctypes so that the amplitudes are drawn as the simulation draws them.
#
# Input lines:
#   "fft seed"                 random 64 x 64 grids: "g i j re im", then "i i j re im" (ifft2 x 4096)
#                              and "f i j re im" (fft2 / 4096)
#   "alaska seed t wx wy"      srand(seed), the amplitudes for wind (wx, wy), the frame at t (float
#                              hex bits): "h i j re im", then for normals-only 0 and 1 the 65 x 65
#                              grids "p flag i j x y z" and "n flag i j x y z"
# Doubles are written with float.hex().
import ctypes
import math
import struct
import sys

import numpy as np

libc = ctypes.CDLL("libc.so.6")
N = 64


def f32(h):
    return struct.unpack("<f", struct.pack("<I", int(h, 16)))[0]


def single(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def ranf():
    return libc.rand() * (1.0 / 2147483647.0)


def gauss():
    while True:
        x1 = 2.0 * ranf() - 1.0
        x2 = 2.0 * ranf() - 1.0
        w = x1 * x1 + x2 * x2
        if w < 1.0:
            break
    f = math.sqrt((-2.0 * math.log(w)) / w)
    return x1 * f, x2 * f


G = single(30.81)
A = single(0.0008)


def phillips(kx, ky, wx, wy):
    k2 = kx * kx + ky * ky
    w2 = wx * wx + wy * wy
    if k2 == 0.0 or w2 == 0.0:
        return 0.0
    L = w2 / G
    along = kx * wx + ky * wy
    return A * math.exp(-1.0 / (k2 * L * L)) * ((along * along) / (k2 * w2)) / (k2 * k2) * math.exp(-math.sqrt(k2))


def amplitudes(wx, wy):
    step = math.pi / 32
    kx = np.zeros((N, N))
    ky = np.zeros((N, N))
    h0 = np.zeros((N, N), dtype=complex)
    for i in range(N):
        for j in range(N):
            kx[i, j] = (i - 32) * step
            ky[i, j] = (j - 32) * step
            g1, g2 = gauss()
            root = math.sqrt(phillips(kx[i, j], ky[i, j], wx, wy))
            h0[i, j] = complex(g1 * root / math.sqrt(2.0), g2 * root / math.sqrt(2.0))
    return kx, ky, h0


def frame(kx, ky, h0, t, normals_only):
    k = np.sqrt(kx * kx + ky * ky)
    theta = np.sqrt(G * k) * t
    S = np.zeros((N, N), dtype=complex)

    def evolve(i, j, mi, mj):
        a, b = h0[i, j].real, h0[i, j].imag
        c, d = h0[mi, mj].real, h0[mi, mj].imag
        cs, sn = math.cos(theta[i, j]), math.sin(theta[i, j])
        return (a + c) * cs + (b - d) * sn, (a - c) * sn + (b - d) * cs

    for i in range(32):
        for j in range(N):
            re, im = evolve(i, j, 63 - i, 63 - j)
            S[i, j] = complex(re, im)
            S[63 - i, 63 - j] = complex(im, re)
    for j in range(N):
        re, im = evolve(32, j, 31, 63 - j)
        S[32, j] = complex(re, im)

    sign = np.fromfunction(lambda i, j: (-1.0) ** (i + j), (N, N))
    with np.errstate(divide="ignore", invalid="ignore"):
        ux = np.where(k != 0, kx / k, 0.0)
        uy = np.where(k != 0, ky / k, 0.0)
    Dx = np.fft.ifft2(1j * (-ux * S.imag)) * (N * N) * sign * 0.29
    Dy = np.fft.ifft2(1j * (-uy * S.imag)) * (N * N) * sign * 0.29
    h = (np.fft.ifft2(S) * (N * N)).real * sign
    ii, jj = np.meshgrid(np.arange(N), np.arange(N), indexing="ij")

    normal = np.zeros((N, N, 3))
    dx = 0.25 * (h[1:, :-1] - h[:-1, :-1])
    dy = 0.25 * (h[:-1, 1:] - h[:-1, :-1])
    length = np.sqrt(dx * dx + dy * dy + 1.0)
    normal[:-1, :-1, 0] = -dx / length
    normal[:-1, :-1, 1] = -dy / length
    normal[:-1, :-1, 2] = 1.0 / length
    for q in range(N):
        normal[q, 63] = normal[q, 0]
        normal[63, q] = normal[0, q]

    P = np.zeros((N + 1, N + 1, 3))
    Ng = np.zeros((N + 1, N + 1, 3))
    if normals_only:
        P[:N, :N, 0] = ii
        P[:N, :N, 1] = jj
    else:
        P[:N, :N, 0] = ii + Dx.imag
        P[:N, :N, 1] = jj + Dy.imag
    P[:N, :N, 2] = h
    Ng[:N, :N] = normal
    P[N, :N] = P[0, :N] + [64.0, 0.0, 0.0]
    P[:N, N] = P[:N, 0] + [0.0, 64.0, 0.0]
    Ng[N, :N] = Ng[0, :N]
    Ng[:N, N] = Ng[:N, 0]
    P[N, N] = P[0, 0] + [64.0, 64.0, 0.0]
    Ng[N, N] = Ng[0, 0]
    return P, Ng


out = []
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "fft":
        rng = np.random.default_rng(int(w[1]))
        g = rng.standard_normal((N, N)) + 1j * rng.standard_normal((N, N))
        for tag, grid in (("g", g), ("i", np.fft.ifft2(g) * (N * N)), ("f", np.fft.fft2(g) / (N * N))):
            for i in range(N):
                for j in range(N):
                    out.append("%s %d %d %s %s" % (tag, i, j, grid[i, j].real.hex(), grid[i, j].imag.hex()))
    elif w[0] == "alaska":
        libc.srand(int(w[1]))
        t, wx, wy = f32(w[2]), f32(w[3]), f32(w[4])
        kx, ky, h0 = amplitudes(wx, wy)
        for i in range(N):
            for j in range(N):
                out.append("h %d %d %s %s" % (i, j, h0[i, j].real.hex(), h0[i, j].imag.hex()))
        for flag in (0, 1):
            P, Ng = frame(kx, ky, h0, t, flag)
            for i in range(N + 1):
                for j in range(N + 1):
                    out.append("p %d %d %d %s" % (flag, i, j, " ".join(v.hex() for v in P[i, j])))
                    out.append("n %d %d %d %s" % (flag, i, j, " ".join(v.hex() for v in Ng[i, j])))
print("\n".join(out))
