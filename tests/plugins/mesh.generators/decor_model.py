# Reference models of the thorn and the star in numpy float32 arithmetic (double where the
# formulas say so); single-precision sines and cosines and the C library's rand() through ctypes.
#
# Input: "thorn", or "star seed" followed by lines "frame dt vt" (hex float bits).
# Output: "v k x y z", "n k x y z", "c k r g b a" (hex bits) and "f k a b c".
import ctypes
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32
libc = ctypes.CDLL("libc.so.6")
libm = ctypes.CDLL("libm.so.6")
for name in ("sinf", "cosf"):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]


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


def vec(*xs):
    return np.array(xs, dtype=f32)


def normalized(v):
    d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
    if d == f32(0):
        return vec(0, 0, 0)
    r = f32(1) / np.sqrt(d)
    return vec(v[0] * r, v[1] * r, v[2] * r)


def cross(u, v):
    return vec(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])


def thorn_point(u, c, s):
    r = f32(0.2) * (f32(1) - u * u)
    rp = r if r >= f32(0) else f32(0.00001)
    return vec(u * u + f32(0.4) * rp * c, f32(2) * u, rp * s)


def tri_normal(p, q, r):
    return normalized(cross(q - p, r - p))


def thorn():
    du = f32(0.04999995)
    step = f32(0.20943952)
    f = f32(-0.999999)
    v = 0
    fc = 0
    for row in range(40):
        g = f32(f + du)
        l = f32(f - du)
        h = f32(f + f32(0.0999999))
        a = step
        c = 0
        while True:
            if c == 0:
                t0 = (f32(1), f32(0))
                t1 = (f32(0.9781476), f32(0.2079117))
                t2 = (f32(0.9135454), f32(0.40673664))
                tm = (f32(0.9781476), f32(-0.2079117))
            else:
                a0, am, a2 = f32(a - step), f32(a - f32(0.41887903)), f32(a + step)
                t0 = (cosf(a0), sinf(a0))
                t1 = (cosf(a), sinf(a))
                tm = (cosf(am), sinf(am))
                t2 = (cosf(a2), sinf(a2))

            def P(u, t):
                return thorn_point(u, t[0], t[1])

            def N(u0, s0, u1, s1, u2, s2):
                return tri_normal(P(u0, s0), P(u1, s1), P(u2, s2))

            own = N(f, t0, g, t0, g, t1)
            left = N(g, t0, f, t0, f, tm)
            right = N(g, t2, f, t2, f, t1)
            upper_left = N(h, t0, g, t0, g, tm)
            upper = N(g, t0, h, t0, h, t1)
            upper_right = N(g, t1, h, t1, g, t2)
            first = f < f32(-0.95)
            zero = vec(0, 0, 0)
            lower_left = zero if first else N(f, t0, l, t0, f, tm)
            lower = zero if first else N(l, t0, f, t0, f, t1)
            lower_right = zero if first else N(l, t1, f, t1, f, t2)
            na = normalized(((left + own) + lower) + lower_left)
            nb = normalized(((upper + upper_left) + left) + own)
            nc = normalized(((upper + upper_right) + right) + own)
            ne = normalized(((right + lower) + lower_right) + own)
            pts = [P(f, t0), P(g, t0), P(g, t1), P(g, t1), P(f, t1), P(f, t0)]
            ns = [na, nb, nc, nc, ne, na]
            for i in range(6):
                emit("v", v + i, pts[i])
                emit("n", v + i, ns[i])
                emit("c", v + i, [ns[i][0], ns[i][1], ns[i][2], 1])
            out.append("f %d %d %d %d" % (fc, v, v + 1, v + 2))
            out.append("f %d %d %d %d" % (fc + 1, v + 3, v + 4, v + 5))
            fc += 2
            v += 6
            a = f32(a + step)
            c += 1
            if a >= f32(6.4926252):
                break
        f = f32(f + du)


def star(seed, frames):
    libc.srand(ctypes.c_uint(seed))

    def draw():
        return libc.rand() % 10000

    worms = []
    for w in range(100):
        lines = [[[f32(0), f32(0), f32(0), f32(1)], f32((k + 3) * 0.1)] for k in range(20)]
        freq = [f32(draw() * 0.0001 - 0.5) for _ in range(4)]
        phase = [f32(draw() * 0.0001 - 0.5) for _ in range(4)]
        b = f32(draw() * 0.0001)
        g = f32(draw() * 0.0001)
        r = f32(draw() * 0.0001)
        worms.append((freq, phase, (r, g, b, f32(0.5)), lines))
    for number, (dt, vt) in enumerate(frames):
        last = number == len(frames) - 1
        j = 0
        for freq, phase, color, lines in worms:
            q = [sinf(freq[c] * vt + phase[c]) for c in range(4)]
            sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]
            if sq > f32(0):
                inv = f32(1.0 / math.sqrt(float(sq)))
                q = [x * inv for x in q]
            if last:
                emit("v", j, [0, 0, 0])
                emit("c", j, [color[0], color[1], color[2], 1])
            for k, line in enumerate(lines):
                t = float(f32(dt * line[1]))
                R = [float(x) for x in line[0]]
                T = [float(x) for x in q]
                cw = R[0] * T[0] + R[1] * T[1] + R[2] * T[2] + R[3] * T[3]
                if cw < 0:
                    T = [-x for x in T]
                    cw = -cw
                if cw < 0.99999:
                    om = math.acos(cw)
                    so = math.sin(om)
                    wr, wq = math.sin((1 - t) * om) / so, math.sin(t * om) / so
                else:
                    wr, wq = 1 - t, t
                line[0] = [f32(wr * R[c] + wq * T[c]) for c in range(4)]
                x, y, z, w = line[0]
                n = x * x + y * y + z * z + w * w
                if n > f32(0):
                    fa = f32(2) / n
                    p = [f32(1) - fa * (y * y + z * z), fa * (x * y + w * z), fa * (x * z - w * y)]
                else:
                    p = [1, 0, 0]
                if last:
                    emit("v", j + 1 + k, p)
                    emit("c", j + 1 + k, color)
            j += 21


lines = [l for l in sys.stdin.read().split("\n") if l.strip()]
w = lines[0].split()
if w[0] == "thorn":
    thorn()
elif w[0] == "star":
    frames = [(from_hex(l.split()[1]), from_hex(l.split()[2])) for l in lines[1:]]
    star(int(w[1]), frames)
sys.stdout.write("\n".join(out) + "\n")
