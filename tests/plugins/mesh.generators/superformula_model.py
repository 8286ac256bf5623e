# Reference model of the superformula solid's points, written from the formulas: the angle
# product in single precision, reciprocals, powers and the sum in double (Python's math module),
# the exponent 1/n1 in single precision, single-precision products of double factors, angles
# summed in single precision.
#
# Input: one line "x_num_segments x_start x_stop y_start y_stop a b n1 n2 n3 m", each as the 8
# hex digits of its float bits. Output: "counts V F", then "v k x y z" (hex bits).
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def to_hex(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


def main():
    w = [from_hex(h) for h in sys.stdin.read().split()]
    N, xs, xe, ys, ye, a, b, n1, n2, n3, m = w
    quarter_m = m * f32(0.25)
    inv_a, inv_b = 1.0 / float(a), 1.0 / float(b)
    exponent = float(f32(1) / n1)

    def inverse_radius(alpha):
        mu = quarter_m * alpha
        t1 = abs(math.cos(float(mu)) * inv_a)
        t2 = abs(math.sin(float(mu)) * inv_b)
        r = math.pow(math.pow(t1, float(n2)) + math.pow(t2, float(n3)), exponent)
        return 0.0 if r == 0.0 else 1.0 / r

    N = min(N, f32(2048))
    n = int(N) if N > -2048 else -2048
    t_lo, t_hi = min(xs, xe), max(xs, xe)
    p_lo, p_hi = min(ys, ye), max(ys, ye)
    dt = (t_hi - t_lo) / N if n > 0 else f32(0)
    dp = (p_hi - p_lo) / N if n > 0 else f32(0)
    out = []
    if n >= 0:
        row = n + 1
        lat = []
        t = t_lo
        for j in range(row):
            inv = inverse_radius(t)
            lat.append((f32(math.cos(float(t)) * inv), f32(math.sin(float(t)) * inv)))
            t = t + dt
        p = p_lo
        k = 0
        for i in range(row):
            inv = inverse_radius(p)
            lc, ls = f32(math.cos(float(p)) * inv), f32(math.sin(float(p)) * inv)
            for j in range(row):
                out.append("v %d %s %s %s" % (k, to_hex(lat[j][0] * lc), to_hex(lat[j][0] * ls), to_hex(lat[j][1])))
                k += 1
            p = p + dp
        out.insert(0, "counts %d %d" % (row * row, 2 * n * n))
    else:
        out.insert(0, "counts 0 0")
    sys.stdout.write("\n".join(out) + "\n")


main()
