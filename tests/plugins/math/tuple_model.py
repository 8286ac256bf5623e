# float32 models of the vector, float-tuple and colour modules. Input lines: a module name and
# the input floats as 8 hex digits of their bits, every input's elements in declaration order.
# Output: the bits of every output element, outputs in declaration order, one line per input line.
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return np.array([int(h, 16)], dtype=np.uint32).view(np.float32)[0]


def to_hex(x):
    return "%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0]


def normalize(a):
    s = f32(f32(a[0] * a[0]) + f32(a[1] * a[1]))
    s = f32(s + f32(a[2] * a[2]))
    if s == 0:
        return [f32(0), f32(0), f32(0)]
    k = f32(1.0 / np.sqrt(np.float64(s)))
    return [f32(x * k) for x in a]


def hsv(h, s, v):
    if s == 0:
        return [v, v, v]
    hf = f32(np.fmod(np.float64(abs(h)), 1.0))
    if not (hf >= 0 and hf < 1):
        hf = f32(0)
    hx = f32(hf * f32(6))
    fi = f32(np.floor(hx))
    i = int(fi)
    one = f32(1)
    p = f32(f32(one - s) * v)
    q = f32(f32(f32(f32(fi - hx) * s) + one) * v)
    t = f32(f32(f32(f32(f32(hx - fi) - one) * s) + one) * v)
    return {0: [v, t, p], 1: [q, v, p], 2: [p, v, t], 3: [p, q, v], 4: [t, p, v]}.get(i, [v, p, q])


def hsl(h, s, l):
    if s == 0:
        return [l, l, l]
    one = f32(1)
    if l < f32(0.5):
        q = f32(f32(s + one) * l)
    else:
        q = f32(f32(s + l) - f32(s * l))
    p = f32(f32(l + l) - q)
    d = f32(f32(q - p) * f32(6))
    out = []
    for o in (f32(4.0 / 3.0), f32(1.0), f32(np.nextafter(f32(2.0 / 3.0), f32(0)))):
        big = f32(h + o)
        t = f32(np.fmod(np.float64(big), 1.0))
        if t < 0:
            t = f32(t + one)
        if t > 1:
            t = f32(t - one)
        if f32(f32(6) * t) < 1:
            c = f32(f32(d * t) + p)
        elif f32(f32(2) * t) < 1:
            c = q
        elif f32(f32(3) * t) < 2:
            c = f32(f32(f32(f32(2.0 / 3.0) - t) * d) + p)
        else:
            c = p
        out.append(c)
    return out


def run(name, x):
    if name in ("3float", "4float", "dummy3", "dummy4", "split"):
        return x
    if name == "add3":
        return [f32(x[i] + x[3 + i]) for i in range(3)]
    if name == "add_float":
        return [f32(x[i] + x[3]) for i in range(3)]
    if name == "mul_float":
        return [f32(x[i] * x[3]) for i in range(3)]
    if name == "to_float3":
        return [x[0]] * 3
    if name == "mul4":
        return [f32(x[i] * x[4]) for i in range(4)]
    if name == "add4":
        return [f32(x[i] + x[4 + i]) for i in range(4)]
    if name == "normalize":
        return normalize(x)
    if name == "cross":
        a, b = x[:3], x[3:]
        return [f32(f32(a[1] * b[2]) - f32(a[2] * b[1])), f32(f32(a[2] * b[0]) - f32(a[0] * b[2])),
                f32(f32(a[0] * b[1]) - f32(a[1] * b[0]))]
    if name == "dot":
        a, b = x[:3], x[3:]
        return [f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2]))]
    if name == "from_points":
        return [f32(x[3 + i] - x[i]) for i in range(3)]
    if name == "hsv":
        return hsv(x[0], x[1], x[2]) + [x[3]]
    if name == "hsl":
        return hsl(x[0], x[1], x[2]) + [x[3]]
    raise SystemExit("unknown module " + name)


for line in sys.stdin:
    words = line.split()
    if words:
        print(" ".join(to_hex(v) for v in run(words[0], [from_hex(w) for w in words[1:]])))
