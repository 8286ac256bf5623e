"""Measures frames written by the stand-in host, for the plug-in tests.

  frame_stats.py lit FILE...       one line per file: the fraction of pixels with a channel above 40
  frame_stats.py diff FILE...      one line per pair i<j: i j mean-absolute-difference (0..255)
  frame_stats.py centre FILE...    one line per file: r g b of the centre pixel
  frame_stats.py sheet FILE W H    the host's contact sheet of W x H cells: one line per row, its
                                   cells in order as "r g b spread" (mean colour, and the largest
                                   difference of a pixel from it), "|" between cells
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    if mode == "sheet":
        files = files[:1]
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
    elif mode == "sheet":
        # The host's layout: a gap of 4, a label band of 18 over each row's cells, 4 columns.
        sheet, w, h = images[0], int(sys.argv[3]), int(sys.argv[4])
        gap, band, background = 4, 18, 24
        rows = (sheet.shape[0] - gap) // (band + h + gap)
        for r in range(rows):
            top = gap + r * (band + h + gap) + band
            cells = []
            for c in range(4):
                left = gap + c * (w + gap)
                cell = sheet[top:top + h, left:left + w]
                if np.all(cell == background):
                    continue
                mean = cell.reshape(-1, 3).mean(axis=0)
                spread = float(np.abs(cell - mean).max())
                cells.append("%d %d %d %d" % (round(mean[0]), round(mean[1]), round(mean[2]), round(spread)))
            print(" | ".join(cells))
    else:
        raise SystemExit("unknown mode " + mode)


main()
