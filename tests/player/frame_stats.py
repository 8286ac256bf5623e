"""Measures frames written by the stand-in host, for the plug-in tests.

  frame_stats.py lit FILE...       one line per file: the fraction of pixels with a channel above 40
  frame_stats.py diff FILE...      one line per pair i<j: i j mean-absolute-difference (0..255)
  frame_stats.py centre FILE...    one line per file: r g b of the centre pixel
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    images = [load(f) for f in files]
    if mode == "lit":
        for img in images:
            print("%.6f" % float((img.max(axis=2) > 40).mean()))
    elif mode == "diff":
        for i in range(len(images)):
            for j in range(i + 1, len(images)):
                print("%d %d %.4f" % (i, j, float(np.abs(images[i] - images[j]).mean())))
    elif mode == "centre":
        for img in images:
            h, w, _ = img.shape
            r, g, b = img[h // 2, w // 2]
            print("%d %d %d" % (r, g, b))
    else:
        raise SystemExit("unknown mode " + mode)


main()
