# Expected results of the scalar modules in float32 (pow and the circular functions in float64,
# rounded once). Input lines: module name, then two float32 values as 8 hex digits of their bits.
# Output: the result's bits, one line each.
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return np.array([int(h, 16)], dtype=np.uint32).view(np.float32)[0]


def to_hex(x):
    return "%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0]


def round_half_away(q):
    # trunc(q) and q - trunc(q) are exact in float32.
    r = np.trunc(q)
    frac = f32(q - r)
    if abs(frac) >= f32(0.5):
        r = f32(r + np.sign(q))
    return r


def stepped(a, s, rounding):
    if s == 0:
        return a
    q = f32(a / s)
    return f32(rounding(q) * s)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    name, a, b = words[0], from_hex(words[1]), from_hex(words[2])
    if name == "pow":
        r = f32(np.power(np.float64(a), np.float64(b)))
    elif name == "sin":
        r = f32(np.sin(np.float64(a)))
    elif name == "cos":
        r = f32(np.cos(np.float64(a)))
    elif name == "acos":
        r = f32(np.arccos(np.float64(a)))
    elif name == "round":
        r = stepped(a, b, round_half_away)
    elif name == "floor":
        r = stepped(a, b, np.floor)
    elif name == "ceil":
        r = stepped(a, b, np.ceil)
    else:
        raise SystemExit("unknown module " + name)
    print(to_hex(r))
