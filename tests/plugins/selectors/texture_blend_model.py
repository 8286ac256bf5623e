# The texture selector's weights in Sequence mode with a cosine position curve,
# 0.5 (1 - cos(pi t)), and the default crossfades (A falls 1 - t, B rises t), all sampled into
# tables of 8192 entries at t_k = (k + 1) step, step = 1/8191 in float, summed in single
# precision. Input: one fraction (position - low) a line. Output: "A B" a line.
import sys

import numpy as np

step = np.float32(1.0) / np.float32(8191.0)
t = np.float32(0.0)
times = np.empty(8192, dtype=np.float32)
for k in range(8192):
    t = np.float32(t + step)
    times[k] = t
main = (0.5 * (1.0 - np.cos(np.pi * times.astype(np.float64)))).astype(np.float32)


def index(x):
    v = np.float32(x) * np.float32(8192.0)
    if not v > 0:
        return 0
    return min(int(v), 8191)


for line in sys.stdin:
    if not line.strip():
        continue
    f = np.float32(float(line))
    m = main[index(f)]
    k = index(m)
    print("%.9g %.9g" % (1.0 - float(times[k]), float(times[k])))
