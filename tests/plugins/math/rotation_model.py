# Models of the quaternion modules: float32 where they compute in float, float64 (the C
# library's functions, through Python's math module) where they compute in double. Input lines:
# a module name and its inputs as 8 hex digits of float32 bits; the accumulator's lines are one
# run each of the same module. Output: the bits of every output element, one line per input.
import math
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return np.array([int(h, 16)], dtype=np.uint32).view(np.float32)[0]


def to_hex(x):
    return "%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0]


def unit(q):
    s = f32(0)
    for c in q:
        s = f32(s + f32(c * c))
    if s == 0:
        return [f32(0), f32(0), f32(0), f32(1)]
    k = f32(1.0 / math.sqrt(float(s)))
    return [f32(c * k) for c in q]


def product(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    x = f32(f32(f32(f32(aw * bx) + f32(ax * bw)) + f32(ay * bz)) - f32(az * by))
    y = f32(f32(f32(f32(aw * by) - f32(ax * bz)) + f32(ay * bw)) + f32(az * bx))
    z = f32(f32(f32(f32(aw * bz) + f32(ax * by)) - f32(ay * bx)) + f32(az * bw))
    w = f32(f32(f32(f32(aw * bw) - f32(ax * bx)) - f32(ay * by)) - f32(az * bz))
    return [x, y, z, w]


def slerp(a, b, t):
    c = f32(0)
    for i in range(4):
        c = f32(c + f32(a[i] * b[i]))
    c = float(c)
    if c < 0:
        c = -c
        b = [-v for v in b]
    t = float(t)
    if c < 1.0 - float(f32(0.00001)):
        omega = math.acos(c)
        s = math.sin(omega)
        k0 = math.sin((1.0 - t) * omega) / s
        k1 = math.sin(t * omega) / s
    else:
        k0 = 1.0 - t
        k1 = t
    return [f32(k0 * float(a[i]) + k1 * float(b[i])) for i in range(4)]


def slerp2(x):
    a, b, pos = unit(x[0:4]), unit(x[4:8]), x[8]
    t = pos if pos > 0 else f32(0)
    t = t if t < 1 else f32(1)
    return slerp(a, b, t)


def slerp3(x):
    pos = x[12]
    keys = (x[0:4], x[4:8]) if pos < 0.5 else (x[4:8], x[8:12])
    a, b = unit(keys[0]), unit(keys[1])
    p = pos if pos > 0 else f32(0)
    t = f32(1) if p >= 1 else f32(math.fmod(float(p), 0.5) * 2.0)
    return slerp(a, b, t)


def to_axis_angle(x):
    q = unit(x)
    w = min(max(q[3], f32(-1)), f32(1))
    angle = f32(2.0 * math.acos(float(w)))
    sine2 = f32(f32(1) - f32(w * w))
    if sine2 > 0:
        k = f32(1.0 / math.sqrt(float(sine2)))
        axis = [f32(q[0] * k), f32(q[1] * k), f32(q[2] * k)]
    else:
        axis = [f32(0), f32(0), f32(1)]
    return axis + [angle]


def from_axis_angle(x):
    a = x[0:3]
    d = f32(f32(f32(a[0] * a[0]) + f32(a[1] * a[1])) + f32(a[2] * a[2]))
    if d == 0:
        return [f32(0), f32(0), f32(0), f32(1)]
    r = f32(f32(1) / f32(np.sqrt(d)))
    n = [f32(c * r) for c in a]
    half = float(f32(f32(0.5) * x[3]))
    s, c = f32(math.sin(half)), f32(math.cos(half))
    return [f32(n[0] * s), f32(n[1] * s), f32(n[2] * s), c]


def bspline(x):
    # Four control points, then b_pos: the curve point at b_pos + 0.1 + 0.1 of the uniform cubic
    # basis, t the position's fractional part above 1.
    p = [x[0:3], x[3:6], x[6:9], x[9:12]]
    pos = f32(f32(x[12] + f32(0.1)) + f32(0.1))
    t = pos if pos <= 1 else f32(pos - f32(int(float(pos))))
    t2 = f32(t * t)
    t3 = f32(t2 * t)
    w = [f32(f32(f32(1) - f32(3 * t)) + f32(f32(3 * t2) - t3)),
         f32(f32(f32(3 * t3) - f32(6 * t2)) + f32(4)),
         f32(f32(f32(1) + f32(3 * t)) + f32(f32(3 * t2) - f32(3 * t3))),
         t3]
    return [f32(f32(sum(float(w[k] * p[k][i]) for k in range(4))) * f32(0.16666667)) for i in range(3)]


rotation = [f32(0), f32(0), f32(0), f32(1)]


def accumulate(x):
    global rotation
    rotation = product(rotation, unit([f32(0), x[0], f32(0), f32(1)]))
    rotation = product(rotation, unit([f32(0), f32(0), x[1], f32(1)]))
    return rotation


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    name, x = words[0], [from_hex(w) for w in words[1:]]
    if name == "mul":
        out = product(unit(x[0:4]), unit(x[4:8]))
    elif name == "slerp2":
        out = slerp2(x)
    elif name == "slerp3":
        out = slerp3(x)
    elif name == "to_axis_angle":
        out = to_axis_angle(x)
    elif name == "from_axis_angle":
        out = from_axis_angle(x)
    elif name == "bspline":
        out = bspline(x)
    elif name == "accumulate":
        out = accumulate(x)
    else:
        raise SystemExit("unknown module " + name)
    print(" ".join(to_hex(v) for v in out))
