# Reference for the camera-facing quad vectors: each input line holds a projection and a model
# view matrix (16 + 16 floats, GL column order); each output line the two half-diagonals.
import sys

import numpy as np


def reduce(m):
    r = m.copy()  # r[col, row]: GL column order read as rows of columns
    r[0, 3] = r[1, 3] = r[2, 3] = 0
    r[3, 0] = r[3, 1] = r[3, 2] = 0
    r[3, 3] = 1
    for c in range(3):
        length = np.sqrt(np.sum(r[c, :3].astype(np.float64) ** 2))
        if length > 0:
            r[c, :3] = r[c, :3] / length
    return r


for line in sys.stdin:
    v = [float(x) for x in line.split()]
    if len(v) != 32:
        continue
    p = np.array(v[:16], dtype=np.float64).reshape(4, 4)
    mv = np.array(v[16:], dtype=np.float64).reshape(4, 4)
    # Column-major arrays: the math matrix is the transpose.
    product = (reduce(p).T @ reduce(mv).T).T.reshape(16)
    m = product
    v0 = [-0.5 * m[0] + 0.5 * m[1] + m[3], -0.5 * m[4] + 0.5 * m[5] + m[7], -0.5 * m[8] + 0.5 * m[9] + m[11]]
    v1 = [0.5 * m[0] + 0.5 * m[1] + m[3], 0.5 * m[4] + 0.5 * m[5] + m[7], 0.5 * m[8] + 0.5 * m[9] + m[11]]
    print(" ".join("%.9g" % x for x in v0 + v1))
