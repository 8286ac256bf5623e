# Reference model of the sequence-driven tube and the distorted plane, written from the formulas:
# sequences of two linear rows (delay 0.5) sampled in closed form, double-precision angles and
# sums through Python's math module, single-precision products through numpy's float32.
#
# Input lines:
#   "hand S K mx my mz msx msy" then five lines "seq v0 v1" (x, y, z, size x, size y)
#   "plane R C mx mz" then two lines "seq v0 v1" (x, z)
# every number but the counts as the 8 hex digits of its float bits. Output: "v k x y z",
# "n ...", "c ...", "t ...", "f k a b c" (hex bits for numbers).
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32
TWO_PI = 6.283185307179586


def from_hex(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def to_hex(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


def table(v0, v1):
    # Entry e holds the value at time (e + 1) / 8192: linear from v0 to v1 over the first half
    # second, then v1.
    out = []
    for e in range(8192):
        t = f32((e + 1) / 8192.0)
        if t <= f32(0.5):
            out.append((v1 - v0) * (t / f32(0.5)) + v0)
        else:
            out.append(v1)
    return out


def index(position):
    x = f32(position) * f32(8192)
    if not x > 0:
        return 0
    if x >= f32(8191):
        return 8191
    return int(math.floor(float(x) + 0.5))


def normalised(x, y, z):
    d = x * x + y * y + z * z
    if d == f32(0):
        return f32(0), f32(0), f32(0)
    r = f32(1) / np.sqrt(d)
    return x * r, y * r, z * r


def hand(w, seqs, out):
    S, K = int(w[1]), int(w[2])
    mx, my, mz, msx, msy = [from_hex(h) for h in w[3:8]]
    X, Y, Z, SX, SY = [table(*s) for s in seqs]
    h, fc = 0, 0
    step = 1.0 / (S - 1)
    for j in range(K):
        s = f32(j) / f32(K)
        e = index(s)
        c = (mx * X[e], my * Y[e], mz * Z[e])
        for i in range(S):
            a = TWO_PI * i * step
            x = f32(float(SX[e]) * float(msx) * math.cos(a) + float(c[0]))
            y = f32(float(SY[e]) * float(msy) * math.sin(a) + float(c[1]))
            z = c[2]
            n = normalised(x - c[0], y - c[1], f32(0))
            out.append("v %d %s %s %s" % (h, to_hex(x), to_hex(y), to_hex(z)))
            out.append("n %d %s %s %s" % (h, to_hex(n[0]), to_hex(n[1]), to_hex(n[2])))
            out.append("c %d %s %s %s %s" % (h, to_hex(1), to_hex(1), to_hex(1), to_hex(1)))
            out.append("t %d %s %s" % (h, to_hex(f32(i) / f32(S - 1)), to_hex(s)))
            if j >= 1 and i >= 1:
                out.append("f %d %d %d %d" % (fc, h - S, h - 1, h - S - 1))
                out.append("f %d %d %d %d" % (fc + 1, h - S, h, h - 1))
                fc += 2
            h += 1
    out.append("last %d" % h)


def plane(w, seqs, out):
    R, C = int(w[1]), int(w[2])
    mx, mz = from_hex(w[3]), from_hex(w[4])
    X = [v - f32(0.5) for v in table(*seqs[0])]
    Z = [v - f32(0.5) for v in table(*seqs[1])]
    h, fc = 0, 0
    for i in range(R):
        f = f32(i) / f32(R - 1)
        u = mx * X[index(f)] + f
        for j in range(C):
            b = j / (C - 1)
            e = min(8191, int(math.floor(b * 8192.0 + 0.5)))
            out.append("v %d %s %s %s" % (h, to_hex((f - f32(0.5)) * f32(2)), to_hex(f32((b - 0.5) * 2.0)), to_hex(0)))
            out.append("t %d %s %s" % (h, to_hex(u), to_hex(f32(float(mz * Z[e]) + b))))
            if i >= 1 and j >= 1:
                out.append("f %d %d %d %d" % (fc, h - C, h - 1, h - C - 1))
                out.append("f %d %d %d %d" % (fc + 1, h - C, h, h - 1))
                fc += 2
            h += 1


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    head = lines[0]
    seqs = [(from_hex(l[1]), from_hex(l[2])) for l in lines[1:]]
    out = []
    if head[0] == "hand":
        hand(head, seqs, out)
    else:
        plane(head, seqs, out)
    sys.stdout.write("\n".join(out) + "\n")


main()
