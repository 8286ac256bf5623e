# The smoother frame by frame: k = speed x delta in float32, widened to float64 and capped at 1;
# v = value x k + (1 - k) x s in float64; s becomes v rounded to float32. Input lines: speed,
# delta and value as 8 hex digits of their float32 bits. Output: the bits of each frame's result.
import sys

import numpy as np

f32 = np.float32


def from_hex(h):
    return np.array([int(h, 16)], dtype=np.uint32).view(np.float32)[0]


def to_hex(x):
    return "%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0]


s = 0.0
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    speed, delta, value = (from_hex(w) for w in words)
    k = float(f32(speed * delta))
    k = min(k, 1.0)
    v = float(value) * k + (1.0 - k) * s
    r = f32(v)
    s = float(r)
    print(to_hex(r))
