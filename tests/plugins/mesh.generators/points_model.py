# Reference models for the point and plane generators.
#   "mt SEED N": the first N raw draws of a generator seeded with SEED, one a line.
#   "points SEED N SX SY SZ": the random vertices for those parameters ("v k x y z", hex bits).
#   "cloud SEED": the cloud sheet after srand(SEED), drawn from the C library's rand() through
#   ctypes: vertices, colours, texture coordinates, faces and vertex normals.
import ctypes
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import f32, hexf, source


def line(tag, k, values):
    print(tag, k, " ".join(hexf(v) for v in values))


def mt(seed, n):
    s = source(seed)
    for _ in range(n):
        print(s.raw())


def points(seed, n, scaling):
    s = source(seed)
    half = f32(0.5)
    for k in range(n):
        d = [s.uniform() for _ in range(3)]
        line("v", k, [f32(d[i] - half) * scaling[i] for i in range(3)])


def normalized(v):
    d = f32(v[0] * v[0]) + f32(v[1] * v[1])
    d = f32(d + f32(v[2] * v[2]))
    if d == f32(0):
        return [f32(0), f32(0), f32(0)]
    r = f32(1) / np.sqrt(d)
    return [f32(c * r) for c in v]


def cross(u, v):
    return [f32(u[1] * v[2]) - f32(u[2] * v[1]), f32(u[2] * v[0]) - f32(u[0] * v[2]), f32(u[0] * v[1]) - f32(u[1] * v[0])]


def cloud(seed):
    libc = ctypes.CDLL(None)
    libc.srand(ctypes.c_uint(seed))
    rand = libc.rand
    coord, color, tex = {}, {}, {}
    for i in range(50):
        for j in range(50):
            h = f32(rand() % 1000) * f32(0.0002)
            d1, d2, d3, d4 = rand(), rand(), rand(), rand()
            coord[i, j] = [f32(i - 25) * f32(0.8), h, f32(j - 25) * f32(0.8)]
            tex[i, j] = [f32(i) * f32(0.02), f32(j) * f32(0.02)]
            color[i, j] = [f32(d4 % 1000) * f32(0.001), f32(d3 % 1000) * f32(0.001), f32(d2 % 1000) * f32(0.001),
                           f32(d1 % 1000) * f32(0.0005)]
    faces = []
    for i in range(1, 50):
        for j in range(48):
            faces.append(((i - 1, j + 1), (i, j + 1), (i - 1, j)))
            faces.append(((i - 1, j), (i, j + 1), (i, j)))
    lists = {}
    normals = []
    for f, corners in enumerate(faces):
        a, b, c = (coord[x] for x in corners)
        u = [f32(b[k] - a[k]) for k in range(3)]
        v = [f32(c[k] - a[k]) for k in range(3)]
        normals.append(normalized(cross(u, v)))
        for x in corners:
            lists.setdefault(x, []).append(f)
    index = lambda x: x[0] * 50 + x[1]
    for i in range(50):
        for j in range(50):
            k = index((i, j))
            line("v", k, coord[i, j])
            line("c", k, color[i, j])
            line("t", k, tex[i, j])
            s = [f32(0), f32(0), f32(0)]
            for f in lists.get((i, j), []):
                s = [f32(s[q] + normals[f][q]) for q in range(3)]
            line("n", k, normalized(s))
    for f, corners in enumerate(faces):
        print("f", f, " ".join(str(index(x)) for x in corners))


if __name__ == "__main__":
    words = sys.stdin.read().split()
    if words[0] == "mt":
        mt(int(words[1]), int(words[2]))
    elif words[0] == "points":
        points(int(words[1]), int(words[2]), [f32(float(w)) for w in words[3:6]])
    elif words[0] == "cloud":
        cloud(int(words[1]))
