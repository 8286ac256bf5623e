# Reference models of the basic solids in numpy float32 arithmetic (double where the formulas
# say so), and the C library's rand() through ctypes for the rays.
#
# Input: one command line, numbers as the 8 hex digits of their float bits:
#   box | sphere S T | disc segments border_width diameter | planes count space diameter nx ny nz
#   | rays seed count limit
# Output: "v k x y z", "n k x y z", "c k r g b a", "t k s t" (hex bits) and "f k a b c" lines.
import ctypes
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32
libm = ctypes.CDLL("libm.so.6")
libm.sinf.restype = libm.cosf.restype = ctypes.c_float
libm.sinf.argtypes = libm.cosf.argtypes = [ctypes.c_float]


def sinf(v):
    return f32(libm.sinf(float(v)))


def cosf(v):
    return f32(libm.cosf(float(v)))


def from_hex(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def hx(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


out = []


def emit(tag, k, values):
    out.append("%s %d %s" % (tag, k, " ".join(hx(v) for v in values)))


def face(k, a, b, c):
    out.append("f %d %d %d %d" % (k, a, b, c))


def count(v, limit):
    if v != v:
        return 0
    return int(max(-limit, min(limit, float(v))))


def box():
    corners = [
        (0.5, -0.5, 0.5), (0.5, 0.5, 0.5), (0.5, 0.5, -0.5), (0.5, -0.5, -0.5),
        (-0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (-0.5, 0.5, -0.5), (-0.5, -0.5, -0.5),
        (-0.5, -0.5, -0.5), (-0.5, -0.5, 0.5), (0.5, -0.5, 0.5), (0.5, -0.5, -0.5),
        (-0.5, 0.5, -0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5), (0.5, 0.5, -0.5),
        (-0.5, -0.5, -0.5), (-0.5, 0.5, -0.5), (0.5, 0.5, -0.5), (0.5, -0.5, -0.5),
        (-0.5, -0.5, 0.5), (-0.5, 0.5, 0.5), (0.5, 0.5, 0.5), (0.5, -0.5, 0.5)]
    for k, c in enumerate(corners):
        p = [f32(x) for x in c]
        emit("v", k, p)
        d = p[0] * p[0] + p[1] * p[1] + p[2] * p[2]
        r = f32(1) / np.sqrt(d)
        emit("n", k, [x * r for x in p])
    faces = [(2, 1, 0), (3, 2, 0), (4, 5, 6), (4, 6, 7), (10, 9, 8), (11, 10, 8),
             (12, 13, 14), (12, 14, 15), (16, 17, 18), (16, 18, 19), (22, 21, 20), (23, 22, 20)]
    for k, f in enumerate(faces):
        face(k, *f)


def sphere(S, T):
    S = max(2, count(S, 4096))
    T = max(2, count(T, 4096))
    pi = 3.141592653589793
    v = 0
    for i in range(1, T):
        phi = (i / T) * pi
        sp, cp = f32(math.sin(phi)), f32(math.cos(phi))
        for j in range(S):
            theta = (j / S) * 2.0 * pi
            st, ct = f32(math.sin(theta)), f32(math.cos(theta))
            p = [st * sp, cp, ct * sp]
            emit("v", v, p)
            emit("n", v, p)
            emit("c", v, [1, 1, 1, 1])
            v += 1
    K = (T - 1) * S
    for k, p in ((K, (0, 1, 0)), (K + 1, (0, -1, 0))):
        emit("v", k, p)
        emit("n", k, p)
        emit("c", k, [1, 1, 1, 1])
    f = 0
    for i in range(1, T - 1):
        a, b = (i - 1) * S, i * S
        for j in range(S):
            jn = (j + 1) % S
            face(f, a + j, b + j, a + jn)
            face(f + 1, a + jn, b + j, b + jn)
            f += 2
    last = (T - 2) * S
    for j in range(S):
        jn = (j + 1) % S
        face(f, K, j, jn)
        face(f + 1, K + 1, jn + last, last + j)
        f += 2


def disc(segments, border, diameter):
    n = count(segments, 65536)
    if n <= 0:
        return
    step = f32(6.283185307179586 / n)
    du = f32(1) / f32(n)
    r = diameter
    R = f32(0.15) * border + r
    a, u = f32(0), f32(0)
    ca, sa = f32(1), f32(0)
    for k in range(n):
        v = 4 * k
        emit("v", v, [r * ca, 0, r * sa])
        emit("t", v, [u, 0])
        emit("v", v + 1, [R * ca, 0, R * sa])
        emit("t", v + 1, [u, 1])
        a = f32(a + step)
        sa, ca = sinf(a), cosf(a)
        u = f32(u + du)
        emit("v", v + 2, [R * ca, 0, R * sa])
        emit("t", v + 2, [u, 1])
        emit("v", v + 3, [r * ca, 0, r * sa])
        emit("t", v + 3, [u, 0])
        for i in range(4):
            emit("c", v + i, [1, 1, 1, 1])
        face(2 * k, v + 2, v, v + 1)
        face(2 * k + 1, v + 2, v + 3, v)


def planes(n, s, d, nx, ny, nz):
    n = count(n, 65536)
    z = f32(0)
    tex = [(0, 0), (1, 0), (1, 1), (0, 1)]
    for k in range(max(n, 0)):
        v = 4 * k
        for i, p in enumerate([(-d, -d, z), (d, -d, z), (d, d, z), (-d, d, z)]):
            emit("v", v + i, p)
            emit("t", v + i, tex[i])
            emit("c", v + i, [1, 1, 1, 1])
            emit("n", v + i, [nx, ny, nz])
        face(2 * k, v + 2, v, v + 1)
        face(2 * k + 1, v + 2, v + 3, v)
        z = f32(z + s)


def rays(seed, n, limit):
    libc = ctypes.CDLL("libc.so.6")
    libc.srand(ctypes.c_uint(seed))

    def draw():
        return f32(libc.rand() % 10000) * f32(0.0001) - f32(0.5)

    n = count(n, 65536)
    f = 0
    for i in range(max(n - 1, 0)):
        b, m = 2 * i + 2, 2 * i + 3
        vb = [draw(), draw(), draw()]
        if limit <= 0:
            vm = [draw(), draw(), draw()]
        else:
            vm = [vb[0] + draw() * limit, vb[1] + draw() * limit, vb[2] + draw() * limit]
        emit("v", b, vb)
        emit("v", m, vm)
        emit("c", b, [0, 0, 0, 0])
        emit("c", m, [0, 0, 0, 0])
        emit("t", b, [0, 1])
        emit("t", m, [1, 0])
        face(f, 0, b, m)
        f += 1


w = sys.stdin.read().split()
cmd, args = w[0], w[1:]
if cmd == "box":
    box()
elif cmd == "sphere":
    sphere(from_hex(args[0]), from_hex(args[1]))
elif cmd == "disc":
    disc(*[from_hex(a) for a in args])
elif cmd == "planes":
    planes(*[from_hex(a) for a in args])
elif cmd == "rays":
    rays(int(args[0]), from_hex(args[1]), from_hex(args[2]))
sys.stdout.write("\n".join(out) + "\n")
