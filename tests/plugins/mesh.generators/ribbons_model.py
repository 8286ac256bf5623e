# Reference models of the ribbon meshes in numpy float32 arithmetic (double where the formulas
# say so), single-precision sines through the C library (ctypes).
#
# Input: a command and its numbers, each as the 8 hex digits of its float bits:
#   ribbon S(3) E(3) U(3) width skew_amp time_amp vtime
#   ribbon_vertices S(3) E(3) U(3) width num_segments particle_scale skew_amp time_amp vtime
#   cloth S(3) E(3) U(3) width skew_amp time_amp damping step_size stiffness floor_y vtime, then
#     per frame "frame Sx Sy Sz"
#   bspline density, then the source vertices x y z
# Output: "v k x y z", "n k x y z", "c k r g b a", "t k s t" (hex bits) and "f k a b c".
import ctypes
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32
libm = ctypes.CDLL("libm.so.6")
libm.sinf.restype = ctypes.c_float
libm.sinf.argtypes = [ctypes.c_float]


def sinf(v):
    return f32(libm.sinf(float(v)))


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


def length(v):
    return np.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])


def wave(phase, t):
    a = f32(phase + f32(3.14159) * t)
    b = f32(f32(-5.18674) * t - phase)
    return f32(math.sin(float(a)) * math.sin(float(b)))


def ribbon(S, E, U, w, skew_amp, time_amp, vtime):
    Uw = U * w
    side = cross(normalized(E - S), normalized(Uw))
    phase = f32(vtime * time_amp)
    F = f32(0)
    pos = S.copy()
    step = (E - S) * f32(0.05)
    C = length(Uw)
    skew = Uw * skew_amp
    f = 0
    for k in range(20):
        t = f32(k) * f32(0.05)
        G = wave(phase, t)
        sk = (skew * F) * G
        L = 4 * k
        up = Uw * F
        across = (side * C) * F
        for i, p in enumerate([(pos + up) + sk, (pos - up) + sk, (pos + across) + sk, (pos - across) + sk]):
            emit("v", L + i, p)
            emit("n", L + i, side)
            emit("c", L + i, [1, 1, 1, 1])
            emit("t", L + i, [t, i & 1])
        pos = pos + step
        if k >= 1:
            for a, b, c in [(L, L - 3, L - 4), (L, L + 1, L - 3), (L + 2, L - 1, L - 2), (L + 2, L + 3, L - 1)]:
                out.append("f %d %d %d %d" % (f, a, b, c))
                f += 1
        F = sinf(f32(k + 1) * f32(0.1570795))


def ribbon_vertices(S, E, U, w, n, ps, skew_amp, time_amp, vtime):
    Uw = U * w
    side = cross(normalized(E - S), normalized(Uw))
    phase = f32(vtime * time_amp)
    N = 0 if n != n else int(max(-65536, min(65536, float(n))))
    step = (E - S) / n
    skew = Uw * skew_amp
    pos = S.copy()
    for i in range(max(N, 0)):
        t = f32(i) * (f32(1) / n)
        G = wave(phase, t)
        J = f32(abs(math.sin(float(f32(f32(3.14159) * t + phase * f32(0.5))))))
        emit("v", i, pos + (skew * G + Uw) * J)
        emit("n", i, side)
        emit("c", i, [J * ps, J * ps, J * ps, 1])
        emit("t", i, [t, 0])
        pos = pos + step


def cloth(S, E, U, w, skew_amp, time_amp, damping, step_size, stiffness, floor_y, vtime, frames):
    Uw = U * w
    phase = f32(vtime * time_amp)
    last = S.copy()
    vel = [vec(0, -0.04, 0) for _ in range(80)]
    hw = Uw * f32(0.0638)
    sk = (Uw * skew_amp) * f32(0.0638)
    step = (E - S) * f32(0.002)
    pos = vec(0, 0, 0)
    v = []
    faces = []
    rest = []
    for f in range(20):
        t = f32(f) * f32(0.05)
        G = wave(phase, t)
        v.append((pos + hw) + sk * G)
        v.append((pos - hw) + sk * G)
        pos = pos + step
        if f >= 2:
            for face in [(2 * f, 2 * f - 1, 2 * f - 2), (2 * f - 1, 2 * f, 2 * f + 1)]:
                faces.append(face)
        # rest lengths need both new vertices; taken once the pair exists
    for a, b, c in faces:
        rest.append([max(length(v[b] - v[a]), f32(0.04)), max(length(v[c] - v[b]), f32(0.04)),
                     max(length(v[a] - v[c]), f32(0.04))])
    nf = len(faces)
    for Sf in frames:
        for _ in range(8):
            for i, (a, b, c) in enumerate(faces):
                M = math.sin(0.785 * (1.0 - i / nf))
                pull = f32(2.0 * M * M * M)
                e01, e12, e20 = v[b] - v[a], v[c] - v[b], v[a] - v[c]
                l01 = max(length(e01), f32(0.0001))
                l12 = max(length(e12), f32(0.0001))
                l20 = max(length(e20), f32(0.0001))
                r = rest[i]
                ka = (r[0] - l01) / r[0] / l01
                kb = (r[1] - l12) / r[1] / l12
                kc = (r[2] - l20) / r[2] / l20
                vel[a] = vel[a] - (e01 * ka - e20 * kc) * stiffness
                vel[b] = vel[b] - (e12 * kb - e01 * ka) * stiffness
                vel[c] = vel[c] - (e20 * kc - e12 * kb) * stiffness
                for corner in (a, b, c):
                    vel[corner] = vec(vel[corner][0] + pull * f32(0.05) * E[0], vel[corner][1] - f32(0.003),
                                      vel[corner][2] + pull * f32(0.05) * E[2])
            d = Sf - last
            dl = length(d)
            if dl > f32(0.07):
                move = normalized(d) * (dl - f32(0.07))
                for i in range(4, len(v)):
                    v[i] = v[i] + move
            last = Sf.copy()
            for i in range(4):
                v[i] = Sf.copy()
            for i in range(4, len(v)):
                v[i] = v[i] + (vel[i] * f32(0.02)) * step_size
                if v[i][1] < floor_y:
                    v[i][1] = floor_y
                vel[i] = vel[i] * damping
    normals = [vec(0, 0, 0) for _ in v]
    for a, b, c in faces:
        n = normalized(cross(v[c] - v[a], v[b] - v[a]))
        normals[a] = normals[b] = normals[c] = n
    for k, p in enumerate(v):
        emit("v", k, p)
        emit("n", k, normals[k])
    for k, (a, b, c) in enumerate(faces):
        out.append("f %d %d %d %d" % (k, a, b, c))


def bspline(density, points):
    b = int(math.floor(float(density))) if density == density else 0
    n = b * (len(points) - 1) if b > 0 and points else 0
    if n <= 0:
        return
    step = f32(1) / f32(b)
    pos = f32(1)
    sixth = f32(0.16666667)
    count = len(points)
    for i in range(n):
        pos = f32(pos + step)
        seg = int(pos)
        t = pos if pos <= f32(1) else f32(pos - f32(seg))
        p = [points[(seg + k) % count] for k in range(4)]
        t2 = t * t
        t3 = t2 * t
        w0 = f32(1) - f32(3) * t + f32(3) * t2 - t3
        w1 = f32(4) - f32(6) * t2 + f32(3) * t3
        w2 = f32(1) + f32(3) * t + f32(3) * t2 - f32(3) * t3
        w3 = t3
        emit("v", i, [(w0 * p[0][c] + w1 * p[1][c] + w2 * p[2][c] + w3 * p[3][c]) * sixth for c in range(3)])


lines = sys.stdin.read().split("\n")
w = lines[0].split()
cmd, a = w[0], [from_hex(x) for x in w[1:]]
if cmd == "ribbon":
    ribbon(vec(*a[0:3]), vec(*a[3:6]), vec(*a[6:9]), *a[9:])
elif cmd == "ribbon_vertices":
    ribbon_vertices(vec(*a[0:3]), vec(*a[3:6]), vec(*a[6:9]), *a[9:])
elif cmd == "cloth":
    frames = [vec(*[from_hex(x) for x in l.split()[1:4]]) for l in lines[1:] if l.startswith("frame")]
    cloth(vec(*a[0:3]), vec(*a[3:6]), vec(*a[6:9]), *a[9:], frames)
elif cmd == "bspline":
    pts = [vec(*[from_hex(x) for x in l.split()]) for l in lines[1:] if l.strip()]
    bspline(a[0], pts)
sys.stdout.write("\n".join(out) + "\n")
