# Reference for one spark's line strip: each input line holds the partner's and the source's
# positions, the index of the first float-array value and the values; each output line the 20
# vertices (x y z each), computed in float32 as the renderer does.
import sys

import numpy as np

f = np.float32
for line in sys.stdin:
    w = line.split()
    if len(w) < 7:
        continue
    e = np.array([f(x) for x in w[0:3]], dtype=np.float32)
    j = np.array([f(x) for x in w[3:6]], dtype=np.float32)
    v = int(w[6])
    values = [f(x) for x in w[7:]]
    d = (j - e).astype(np.float32)
    length = np.sqrt(f(d[0] * d[0] + d[2] * d[2]))
    if length > 0:
        q = np.array([f(-0.1) * d[2] / length, 0, f(0.1) * d[0] / length], dtype=np.float32)
    else:
        q = np.zeros(3, dtype=np.float32)
    out = []
    for l in range(20):
        t = f(0.05) * f(l)
        value = f(0)
        if values:
            value = values[v]
            v = v + 1 if v + 1 < len(values) else 0
        bend = f(np.sin(f(t * f(np.pi)))) * value
        p = e + d * t + q * bend
        out += [float(x) for x in p]
    print(" ".join("%.9g" % x for x in out))
