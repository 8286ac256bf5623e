# The selectors' default curve, 0.5 (1 - cos(pi t)), at the times a table of 8192 samples with
# the step 1/8191 (in float) reaches: t_k = (k + 1) step, summed in single precision.
# Output: one value a line.
import numpy as np

step = np.float32(1.0) / np.float32(8191.0)
t = np.float32(0.0)
times = np.empty(8192, dtype=np.float32)
for k in range(8192):
    t = np.float32(t + step)
    times[k] = t
values = 0.5 * (1.0 - np.cos(np.pi * times.astype(np.float64)))
for v in values:
    print("%.9g" % v)
