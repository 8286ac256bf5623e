# Reference jittered layout: one request line "seed width height size random_weight"; prints the
# x and z of every particle as float32 bit patterns in hex, drawing libc rand() in the same order
# (x, then z, row by row) and with the same single and double precision steps.
import ctypes
import struct
import sys

import numpy as np

f32, f64 = np.float32, np.float64
libc = ctypes.CDLL("libc.so.6")


def bits(v):
    return struct.pack("<f", float(v)).hex()


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    seed, w, h = int(parts[0]), int(parts[1]), int(parts[2])
    size, weight = f32(float(parts[3])), f32(float(parts[4]))
    libc.srand(seed)
    step = f32(size / f32(w))
    half = f32(size * f32(0.5))
    out = []
    for j in range(h):
        for i in range(w):
            jx = f32(f32(libc.rand() % 1000) * f32(0.001))
            x = f32((f64(jx) - 0.5) * f64(weight) + f64(f32(f32(i) * step - half)))
            jz = f32(f32(libc.rand() % 1000) * f32(0.001))
            z = f32((f64(jz) - 0.5) * f64(weight) + f64(f32(f32(j) * step - half)))
            out.append(bits(x) + bits(z))
    print(" ".join(out))
