#!/usr/bin/python3
"""Writes the cube-map strips of the texture loader tests into OUT/cube (OUT is the only argument).

Each strip NAME.png is written by PIL; NAME.png.ref holds the rows the PNG reader delivers, 8-bit
RGB or RGBA, top row first (grey is replicated, grey with alpha becomes RGBA). The six squares of a
strip differ, so a face that lands in the wrong place is seen.
"""

import os
import sys

import numpy as np
from PIL import Image

OUT = os.path.join(sys.argv[1], "cube")
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(20240612)


def strip(width, height, channels, noisy=True):
    """Square f of the strip holds 40 * f in its first channel, plus a gradient and some noise."""
    y, x = np.mgrid[0:height, 0:width]
    face = np.minimum(x // max(1, height), 5)
    planes = []
    for c in range(channels):
        plane = (face * 40 + x * (c + 1) + y * 3 + 17 * c) % 256
        if noisy:
            plane = (plane + rng.integers(0, 9, size=(height, width))) % 256
        planes.append(plane)
    return np.stack(planes, axis=-1).astype(np.uint8)


def save(name, pixels, mode):
    path = os.path.join(OUT, name)
    image = pixels[:, :, 0] if mode == "L" else pixels
    Image.fromarray(image, mode).save(path)
    if mode == "L":
        ref = np.repeat(pixels[:, :, :1], 3, axis=2)
    elif mode == "LA":
        ref = np.concatenate([pixels[:, :, :1]] * 3 + [pixels[:, :, 1:2]], axis=2)
    else:
        ref = pixels
    with open(path + ".ref", "wb") as f:
        f.write(ref.tobytes())


save("rgba_96x16.png", strip(96, 16, 4), "RGBA")
save("ga_96x16.png", strip(96, 16, 2), "LA")
save("rgb_96x16.png", strip(96, 16, 3), "RGB")
save("grey_96x16.png", strip(96, 16, 1), "L")
save("rgba_97x16.png", strip(97, 16, 4), "RGBA")
save("rgba_96x15.png", strip(96, 15, 4), "RGBA")
save("rgba_3072x512.png", strip(3072, 512, 4, noisy=False), "RGBA")
