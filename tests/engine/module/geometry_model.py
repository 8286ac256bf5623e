"""Float32 reference model of the geometry value types, written independently of the C++ code.

Input lines (floats as 8 hex digits of their float32 bits):
  bspline <n> <p0x> <p0y> <p0z> ... <m> <pos0> ... : a new spline over the n points, then
      set_pos/calc_coord for each position in turn; one output line "b x y z" per position
  rot <dx> <dy> <dz>          : rotation_from_vectors; output "r" and elements 0..11
  mul <m0> ... <m15> <x> <y> <z> : multiply_vector; output "m x y z"
  norm <x> <y> <z>            : normalize; output "n x y z"
"""
import struct
import sys

import numpy as np

F = np.float32


def fh(h):
    return F(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def hf(f):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(F(f))))[0]


def normalize(v):
    d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
    k = F(1) / np.sqrt(d)
    return [v[0] * k, v[1] * k, v[2] * k]


def trunc32(p):
    if not (float(p) > -2147483904.0 and float(p) < 2147483648.0):
        return -2147483648
    return int(float(p))


class Spline:
    def __init__(self, points):
        self.points = points
        self.seg = 0
        self.p = [[F(0)] * 3 for _ in range(4)]
        self.t = F(0)

    def set_pos(self, pos):
        n = len(self.points)
        if n == 0:
            return
        s = trunc32(pos)
        if s != self.seg:
            self.seg = s
            base = s % (1 << 64)
            self.p = [self.points[((base + k) % (1 << 64)) % n] for k in range(4)]
        self.t = pos if pos <= F(1) else pos - F(s)

    def coord(self):
        t = self.t
        t2 = t * t
        t3 = t2 * t
        w0 = F(1) - F(3) * t + F(3) * t2 - t3
        w1 = F(4) - F(6) * t2 + F(3) * t3
        w2 = F(1) + F(3) * t + F(3) * t2 - F(3) * t3
        w3 = t3
        p = self.p
        return [(w0 * p[0][c] + w1 * p[1][c] + w2 * p[2][c] + w3 * p[3][c]) * F(0.16666667)
                for c in range(3)]


def main():
    np.seterr(all="ignore")
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "bspline":
            n = int(w[1])
            pts = [[fh(w[2 + 3 * i + c]) for c in range(3)] for i in range(n)]
            k = 2 + 3 * n
            m = int(w[k])
            sp = Spline(pts)
            for j in range(m):
                sp.set_pos(fh(w[k + 1 + j]))
                out.append("b " + " ".join(hf(c) for c in sp.coord()))
        elif w[0] == "rot":
            d = [fh(x) for x in w[1:4]]
            a = normalize(d)
            b = normalize([-a[1] * a[0], F(1) - a[1] * a[1], -a[1] * a[2]])
            c = normalize([b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2],
                           b[0] * a[1] - b[1] * a[0]])
            m = [c[0], b[0], a[0], F(0), c[1], b[1], a[1], F(0), c[2], b[2], a[2], F(0)]
            out.append("r " + " ".join(hf(x) for x in m))
        elif w[0] == "mul":
            m = [fh(x) for x in w[1:17]]
            x, y, z = [fh(v) for v in w[17:20]]
            r = [m[0] * x + m[1] * y + m[2] * z + m[3],
                 m[4] * x + m[5] * y + m[6] * z + m[7],
                 m[8] * x + m[9] * y + m[10] * z + m[11]]
            out.append("m " + " ".join(hf(v) for v in r))
        elif w[0] == "norm":
            out.append("n " + " ".join(hf(v) for v in normalize([fh(x) for x in w[1:4]])))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
