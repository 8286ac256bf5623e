# The clock's fractional values in float32, from the broken-down time and the microseconds.
# Input lines: "second minute hour microseconds"; output lines: the bits of second, minute,
# hour, hour12 and millisecond as 8 hex digits each.
import sys

import numpy as np

K = np.float32(1.0) / np.float32(60.0)

def hexf(v):
    return "%08x" % np.float32(v).view(np.uint32)

for line in sys.stdin:
    w = line.split()
    if len(w) != 4:
        continue
    sec, mi, hr, us = (int(x) for x in w)
    second = np.float32(np.float64(us) * 0.000001 + np.float64(sec))
    minute = np.float32(np.float32(mi) + np.float32(second * K))
    hour = np.float32(np.float32(hr) + np.float32(minute * K))
    hour12 = np.float32(np.fmod(np.float64(hour), 12.0))
    ms = np.float32(np.float64(us) * 0.001)
    print(" ".join(hexf(v) for v in (second, minute, hour, hour12, ms)))
