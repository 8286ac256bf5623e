#!/usr/bin/python3
"""Reference of the blur: a separable 11-tap convolution with mirrored (symmetric) edges.

stdin: "width height passes attenuation" and then width * height * 4 floats (RGBA, row 0 first).
stdout: one line per row of the result, RGB floats. Every pass is rounded to half floats, as the
blur's 16-bit float buffers store it.
"""

import sys

import numpy as np

WEIGHTS = [0.0097, 0.0297, 0.0439453, 0.1171875, 0.205078125, 0.24609375,
           0.205078125, 0.1171875, 0.0439453, 0.0297, 0.0097]


def blur(image, axis, step, attenuation):
    pad = 5 * step
    widths = [(pad, pad) if a == axis else (0, 0) for a in range(3)]
    padded = np.pad(image, widths, mode="symmetric")
    n = image.shape[axis]
    out = np.zeros_like(image)
    for weight, k in zip(WEIGHTS, range(-5, 6)):
        window = [slice(None)] * 3
        window[axis] = slice(pad + k * step, pad + k * step + n)
        out += weight * padded[tuple(window)]
    return (out * attenuation).astype(np.float16).astype(np.float64)


words = sys.stdin.read().split()
width, height, passes = int(words[0]), int(words[1]), int(words[2])
attenuation = float(words[3])
source = np.array(words[4:4 + width * height * 4], dtype=np.float64).reshape(height, width, 4)[:, :, :3]
a = blur(source, 1, 1, attenuation)
b = blur(a, 0, 1, attenuation)
if passes:
    a = blur(b, 1, 4, attenuation)
    b = blur(a, 0, 4, attenuation)
for row in b:
    print(" ".join("%.9g" % v for v in row.reshape(-1)))
