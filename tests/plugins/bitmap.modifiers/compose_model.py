# Reference blends: for each request line "mode opacity", one line of 65536 hex bytes, the stored
# byte for target byte d (row) and in2 byte s (column), computed with numpy from the mode table.
import sys

import numpy as np

f32 = np.float32


def mode_value(mode, d, s):
    def where(c, a, b):
        return np.where(c, a, b)

    if mode == 0:
        return s
    if mode == 1:
        return np.maximum(d, s)
    if mode == 2:
        return np.minimum(d, s)
    if mode == 3:
        return (s * d) // 255
    if mode == 4:
        return (s + d) // 2
    if mode in (5, 16):
        return np.minimum(255, s + d)
    if mode in (6, 17):
        return where(s + d >= 255, s + d - 255, 0)
    if mode == 7:
        return np.abs(s - d)
    if mode == 8:
        return 255 - np.abs(255 - s - d)
    if mode == 9:
        return 255 - ((255 - d) * (255 - s)) // 256
    if mode == 10:
        return s + d - (2 * s * d) // 255
    if mode == 11:
        return where(d >= 128, 255 - (2 * (255 - s) * (255 - d)) // 255, (2 * s * d) // 255)
    if mode == 12:
        return where(d >= 128, 255 - (2 * (255 - d) * (191 - s // 2)) // 255, 0)
    if mode == 13:
        return where(s >= 128, 255 - (2 * (255 - s) * (255 - d)) // 255, (2 * s * d) // 255)
    if mode == 14:
        safe = np.where(s == 255, 1, 255 - s)
        return where(s == 255, 255, np.minimum(255, (d * 256) // safe))
    if mode == 15:
        safe = np.where(s == 0, 1, s)
        return where(s == 0, 0, np.maximum(0, 255 - ((255 - d) * 256) // safe))
    if mode == 18:
        return where(s >= 128, np.minimum(255, d + 2 * s - 256), where(d + 2 * s >= 255, d + 2 * s - 255, 0))
    if mode == 19:
        hi = np.minimum(255, (d * 256) // (511 - 2 * s))
        safe = np.where(s == 0, 1, 2 * s)
        lo = np.maximum(0, 255 - ((255 - d) * 256) // safe)
        return where(s >= 128, hi, where(s == 0, 0, lo))
    if mode == 20:
        return where(s >= 128, np.maximum(d, 2 * s - 256), np.minimum(d, 2 * s))
    if mode == 21:
        return where(s + d >= 255, 255, 0)
    if mode == 22:
        safe = np.where(d == 255, 1, 255 - d)
        return where(d == 255, 255, np.minimum(255, (s * s) // safe))
    if mode == 23:
        safe = np.where(s == 255, 1, 255 - s)
        return where(s == 255, 255, np.minimum(255, (d * d) // safe))
    if mode == 24:
        return where(s < d, s, (d + 255) % 256)
    return None


def main():
    d, s = np.meshgrid(np.arange(256, dtype=np.int64), np.arange(256, dtype=np.int64), indexing="ij")
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        mode, o = int(parts[0]), f32(float(parts[1]))
        x = mode_value(mode, d, s)
        if x is None:
            out = d
        else:
            assert x.min() >= 0 and x.max() <= 255
            v = d.astype(f32) * (f32(1) - o) + x.astype(f32) * o
            out = np.trunc(v).astype(np.int64) & 255
        print(out.astype(np.uint8).tobytes().hex())


main()
