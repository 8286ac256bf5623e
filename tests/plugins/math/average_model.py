# The weighted average over positions start .. end: element i covers [i, i + 1) and weighs the
# length of that interval inside [start, end] and inside [0, count]; sums in float64, in element
# order. First input line: the array, then one line per range (start, end), all as 8 hex digits
# of float32 bits. Output per range: the result's bits, or "none" when nothing is published.
import sys

import numpy as np


def from_hex(h):
    return np.array([int(h, 16)], dtype=np.uint32).view(np.float32)[0]


def to_hex(x):
    return "%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0]


lines = [l.split() for l in sys.stdin if l.strip()]
values = [float(from_hex(h)) for h in lines[0]]
n = len(values)
for words in lines[1:]:
    start, end = (float(from_hex(w)) for w in words)
    if not end > start:
        print("none")
        continue
    total = 0.0
    weight = 0.0
    for i in range(n):
        left = max(float(i), start)
        right = min(float(i + 1), end, float(n))
        left = max(left, 0.0)
        if right > left:
            total += (right - left) * values[i]
            weight += right - left
    print(to_hex(np.float32(total / weight)) if weight > 0 else "none")
