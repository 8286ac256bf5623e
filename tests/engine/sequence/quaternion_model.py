"""Reference model of the quaternion helpers: float32 sums with numpy, the double-precision
steps with Python floats and the C library's acos/sin (Python's math module).

Input lines (floats as 8 hex digits of their float32 bits):
  norm x y z w                  -> "n x y z w"
  slerp fx fy fz fw tx ty tz tw t -> "s x y z w"
"""
import math
import struct
import sys

import numpy as np

F = np.float32


def fh(h):
    return F(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def hf(f):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(F(f))))[0]


def normalize(q):
    s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]
    k = F(1.0 / math.sqrt(float(s))) if float(s) > 0 else F(float("inf"))
    return [c * k for c in q]


def slerp(a, b, t):
    c = float(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3])
    if c < 0:
        c = -c
        b = [-x for x in b]
    td = float(t)
    if c < 0.9999900000002526:
        om = math.acos(c)
        s = math.sin(om)
        k0 = math.sin((1.0 - td) * om) / s
        k1 = math.sin(td * om) / s
    else:
        k0 = 1.0 - td
        k1 = td
    return [F(k0 * float(a[i]) + k1 * float(b[i])) for i in range(4)]


def main():
    np.seterr(all="ignore")
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        v = [fh(x) for x in w[1:]]
        if w[0] == "norm":
            out.append("n " + " ".join(hf(c) for c in normalize(v[0:4])))
        elif w[0] == "slerp":
            out.append("s " + " ".join(hf(c) for c in slerp(v[0:4], v[4:8], v[8])))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
