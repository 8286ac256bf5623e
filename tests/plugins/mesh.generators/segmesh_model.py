# Reference model of the B-spline mapping of a segment mesh. Input (numbers as hex float bits):
#   b_pos length
#   n, then n path vertices x y z
#   R C, then R * C ring vertices x y z, ring by ring
# Output: the dumped mesh, "v k x y z", "n k x y z" and "f k a b c".
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from points_model import cross, line, normalized

f32 = np.float32


def fromhex(w):
    return f32(struct.unpack("<f", struct.pack("<I", int(w, 16)))[0])


class spline:
    # Uniform cubic B-spline over a closed list; control points are fetched only when the
    # segment changes, and a new spline starts at segment 0 with zero points.
    def __init__(self, points):
        self.points = points
        self.segment = 0
        self.p = [[f32(0)] * 3 for _ in range(4)]
        self.t = f32(0)
        self.real_pos = f32(0)

    def set_pos(self, pos):
        n = len(self.points)
        s = int(pos)
        if s != self.segment:
            self.segment = s
            self.p = [self.points[(s + k) % n] for k in range(4)]
        self.real_pos = pos
        self.t = pos if pos <= f32(1) else f32(pos - f32(s))

    def calc(self):
        t = self.t
        t2 = t * t
        t3 = t2 * t
        w0 = f32(f32(f32(1) - f32(3) * t) + f32(3) * t2) - t3
        w1 = f32(f32(4) - f32(6) * t2) + f32(3) * t3
        w2 = f32(f32(f32(1) + f32(3) * t) + f32(3) * t2) - f32(3) * t3
        w3 = t3
        p = self.p
        return [f32(f32(f32(f32(w0 * p[0][k]) + f32(w1 * p[1][k])) + f32(w2 * p[2][k])) + f32(w3 * p[3][k])) *
                f32(0.16666667) for k in range(3)]


def unit(v):
    # zel_vector3 normalize: not numbers for a zero vector.
    d = f32(f32(v[0] * v[0]) + f32(v[1] * v[1])) + f32(v[2] * v[2])
    with np.errstate(divide="ignore", invalid="ignore"):
        r = f32(1) / np.sqrt(d)
        return [f32(c * r) for c in v]


def rotation(m, d):
    with np.errstate(invalid="ignore", divide="ignore", over="ignore"):
        a = unit(d)
        b = unit([f32(-a[1] * a[0]), f32(f32(1) - f32(a[1] * a[1])), f32(-a[1] * a[2])])
        c = unit(cross(b, a))
    cand = [[c[0], b[0], a[0]], [c[1], b[1], a[1]], [c[2], b[2], a[2]]]
    if all(np.isfinite(x) for row in cand for x in row):
        return cand
    return m


def main():
    w = sys.stdin.read().split()
    b_pos, length = fromhex(w[0]), fromhex(w[1])
    n = int(w[2])
    at = 3
    points = []
    for _ in range(n):
        points.append([fromhex(x) for x in w[at:at + 3]])
        at += 3
    R, C = int(w[at]), int(w[at + 1])
    at += 2
    ring = {}
    for i in range(R):
        for j in range(C):
            ring[i, j] = [fromhex(x) for x in w[at:at + 3]]
            at += 3
    s = spline(points)
    s.set_pos(b_pos)
    step = f32(length / f32(R + 1))
    s.set_pos(f32(s.real_pos + step))
    last = s.calc()
    m = [[f32(1), f32(0), f32(0)], [f32(0), f32(1), f32(0)], [f32(0), f32(0), f32(1)]]
    coord = {}
    for i in range(R):
        s.set_pos(f32(s.real_pos + step))
        P = s.calc()
        with np.errstate(invalid="ignore", divide="ignore"):
            D = unit([f32(P[k] - last[k]) for k in range(3)])
        m = rotation(m, D)
        last = P
        for j in range(C):
            v = ring[i, j]
            coord[i, j] = [f32(f32(f32(f32(m[r][0] * v[0]) + f32(m[r][1] * v[1])) + f32(m[r][2] * v[2])) + P[r])
                           for r in range(3)]
    faces = []
    if R > 2:
        for i in range(1, R - 1):
            for j in range(1, C + 1):
                l = j if j < C else 0
                faces.append(((i, l), (i, j - 1), (i - 1, j - 1)))
                faces.append(((i - 1, j - 1), (i - 1, l), (i, l)))
    lists = {}
    normals = []
    for f, corners in enumerate(faces):
        a, b, c = (coord[x] for x in corners)
        normals.append(normalized(cross([f32(b[k] - a[k]) for k in range(3)], [f32(c[k] - a[k]) for k in range(3)])))
        for x in corners:
            lists.setdefault(x, []).append(f)
    for i in range(R):
        for j in range(C):
            k = i * C + j
            line("v", k, coord[i, j])
            total = [f32(0)] * 3
            for f in lists.get((i, j), []):
                total = [f32(total[q] + normals[f][q]) for q in range(3)]
            line("n", k, normalized(total))
    for f, corners in enumerate(faces):
        print("f", f, " ".join(str(x[0] * C + x[1]) for x in corners))


main()
