"""Float32 reference model of the mesh modifiers' arithmetic, written from the rules alone.

Every float goes in and out as the 8 hex digits of its float32 bits. Input lines:
  mesh <nv> <vertices...> <nn> <normals...> <nt> <texcoords...> <nf> <faces as ints...>
      <ng> <tangents...> : the fixture mesh that the operations below read
  translate t3 | scale s3 | wrap t3 lo3 hi3 | vortex amount3 area3 | normscale
      : one line of output vertices
  mirror <axis> : vertices, normals, tangents (three lines) and the faces (ints)
  quat q4 <invert> : vertices and normals
  around q4 <pivot index> offset3 : vertices and normals
  tangents : one line, 4 floats a vertex
  sort p3 : output vertices, then the ids
  matrix q4 : the 16 elements
  inverse m16 : the 16 elements
  attach a b : the rotation (x, y, z, w) built from vertices a and b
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


def line(values):
    print(" ".join(hf(v) for v in values) if values else "-")


mesh = {}


def read_mesh(words):
    at = 0
    out = {}
    for key, width, conv in (("v", 3, fh), ("n", 3, fh), ("t", 2, fh), ("f", 3, int), ("g", 4, fh)):
        n = int(words[at]); at += 1
        vals = [conv(w) for w in words[at:at + n * width]]
        at += n * width
        out[key] = [vals[i * width:(i + 1) * width] for i in range(n)]
    return out


def flat(vs):
    return [c for v in vs for c in v]


def matrix(q):
    x, y, z, w = q
    n = x * x + y * y + z * z + w * w
    m = [F(0)] * 16
    m[0] = m[5] = m[10] = m[15] = F(1)
    if not (n > F(0)):
        return m
    s = F(2) / n
    m[0] = F(1) - s * (y * y + z * z)
    m[1] = s * (x * y - w * z)
    m[2] = s * (x * z + w * y)
    m[4] = s * (x * y + w * z)
    m[5] = F(1) - s * (x * x + z * z)
    m[6] = s * (y * z - w * x)
    m[8] = s * (x * z - w * y)
    m[9] = s * (y * z + w * x)
    m[10] = F(1) - s * (x * x + y * y)
    return m


def inverse(m):
    # numpy's own inverse in double, rounded to float32: an independent reference that agrees
    # with the adjugate in float32 to a few units in the last place.
    M = np.array([float(v) for v in m], dtype=np.float64).reshape(4, 4)
    inv = np.linalg.inv(M)
    return [F(v) for v in inv.reshape(16)]


def mul(m, v):
    x, y, z = v
    return [m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11]]


def qnormalize(q):
    s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]
    k = F(1.0 / math.sqrt(float(s))) if float(s) > 0 else F(float("inf"))
    with np.errstate(all="ignore"):
        return [c * k for c in q]


def vnormalize(v):
    d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
    with np.errstate(all="ignore"):
        k = F(1) / np.sqrt(d)
    return [v[0] * k, v[1] * k, v[2] * k]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def wrap(v, t, lo, hi):
    r = [v[i] + t[i] for i in range(3)]
    w = [abs(hi[i] - lo[i]) for i in range(3)]
    for i in range(3):
        if r[i] > hi[i]:
            r[i] = lo[i] if w[i] == 0 else F(math.fmod(float(r[i] - lo[i]), float(w[i])) + float(lo[i]))
    for i in range(3):
        if r[i] < lo[i]:
            r[i] = lo[i] if w[i] == 0 else F(math.fmod(float(r[i] - lo[i]), float(w[i])) + float(hi[i]))
    return r


def vortex(v, amount, area):
    ln = np.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    if not (ln < area[0]) or ln == 0:
        return v
    r = ln / area[0]
    out = []
    for i in range(3):
        p = F(math.pow(float(r), float(amount[i])))
        out.append(v[i] / p if p != 0 else v[i])
    return out


def normscale(vs):
    lo = [F(0)] * 3
    hi = [F(0)] * 3
    for v in vs:
        for i in range(3):
            if v[i] < lo[i]:
                lo[i] = v[i]
            if v[i] > hi[i]:
                hi[i] = v[i]
    size = max(abs(hi[i] - lo[i]) for i in range(3))
    if size == 0:
        factor, off = F(1), [-lo[i] for i in range(3)]
    else:
        factor, off = F(1) / size, [-lo[i] / size for i in range(3)]
    return [[v[i] * factor + off[i] for i in range(3)] for v in vs]


def tangents(m):
    n = len(m["v"])
    T = [[F(0)] * 4 for _ in range(n)]
    for a, b, c in m["f"]:
        if max(a, b, c) >= n or max(a, b, c) >= len(m["t"]):
            continue
        pa, pb, pc = m["v"][a], m["v"][b], m["v"][c]
        ta, tb, tc = m["t"][a], m["t"][b], m["t"][c]
        s1, t1 = tb[0] - ta[0], tb[1] - ta[1]
        s2, t2 = tc[0] - ta[0], tc[1] - ta[1]
        area = s1 * t2 - s2 * t1
        if area == 0:
            continue
        r = F(1) / area
        u = [((pb[i] - pa[i]) * t2 - (pc[i] - pa[i]) * t1) * r for i in range(3)]
        for k in (a, b, c):
            for i in range(3):
                T[k][i] = T[k][i] + u[i]
    out = []
    for i in range(n):
        N = m["n"][i] if i < len(m["n"]) else [F(0)] * 3
        t = T[i]
        h = N[0] * t[0] + N[1] * t[1] + N[2] * t[2]
        x, y, z = t[0] - N[0] * h, t[1] - N[1] * h, t[2] - N[2] * h
        s = x * x + y * y + F(1) + z * z
        l = F(1.0 / math.sqrt(float(s)))
        out.append([x * l, y * l, z * l, l])
    return out


def attach(m, a, b):
    va, vb = m["v"][a], m["v"][b]
    d = vnormalize([vb[i] - va[i] for i in range(3)])
    n = vnormalize(m["n"][a])
    c = vnormalize(cross(d, n))
    e = vnormalize(cross(c, n))
    R = [F(0)] * 16
    R[15] = F(1)
    R[0], R[4], R[8] = n
    R[1], R[5], R[9] = e
    R[2], R[6], R[10] = c
    q = inverse(R)
    w = np.sqrt(max(F(0), F(1) + q[0] + q[5] + q[10])) / F(2)
    x = np.copysign(np.sqrt(max(F(0), F(1) + q[0] - q[5] - q[10])) / F(2), q[6] - q[9])
    y = np.copysign(np.sqrt(max(F(0), F(1) - q[0] + q[5] - q[10])) / F(2), q[8] - q[2])
    z = np.copysign(np.sqrt(max(F(0), F(1) - q[0] - q[5] + q[10])) / F(2), q[1] - q[4])
    return qnormalize([F(x), F(y), F(z), F(w)])


for raw in sys.stdin:
    w = raw.split()
    if not w:
        continue
    op, a = w[0], w[1:]
    if op == "mesh":
        mesh = read_mesh(a)
        continue
    V = mesh.get("v", [])
    if op == "translate":
        t = [fh(x) for x in a]
        line(flat([[v[i] + t[i] for i in range(3)] for v in V]))
    elif op == "scale":
        s = [fh(x) for x in a]
        line(flat([[v[i] * s[i] for i in range(3)] for v in V]))
    elif op == "wrap":
        f = [fh(x) for x in a]
        line(flat([wrap(v, f[0:3], f[3:6], f[6:9]) for v in V]))
    elif op == "vortex":
        f = [fh(x) for x in a]
        line(flat([vortex(v, f[0:3], f[3:6]) for v in V]))
    elif op == "normscale":
        line(flat(normscale(V)))
    elif op == "mirror":
        ax = int(a[0])
        f = [F(-1) if ax == i else F(1) for i in range(3)]
        line(flat([[v[i] * f[i] for i in range(3)] for v in V]))
        line(flat([[v[i] * f[i] for i in range(3)] for v in mesh["n"]]))
        line(flat([[g[0] * f[0], g[1] * f[1], g[2] * f[2], F(1)] for g in mesh["g"]]))
        print(" ".join("%d %d %d" % (c, b, a_) for a_, b, c in mesh["f"]))
    elif op == "quat":
        q = qnormalize([fh(x) for x in a[0:4]])
        m = matrix(q)
        if int(a[4]) != 0:
            m = inverse(m)
        line(flat([mul(m, v) for v in V]))
        line(flat([mul(m, v) for v in mesh["n"]]))
    elif op == "around":
        q = [fh(x) for x in a[0:4]]
        ln = np.sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3])
        if ln != 0:
            r = F(1) / ln
            q = [c * r for c in q]
        m = matrix(q)
        p = V[int(a[4])]
        o = [fh(x) for x in a[5:8]]
        res = []
        for v in V:
            r = mul(m, [v[i] - p[i] for i in range(3)])
            res.append([r[i] + p[i] + o[i] for i in range(3)])
        line(flat(res))
        line(flat([mul(m, v) for v in mesh["n"]]))
    elif op == "tangents":
        line(flat(tangents(mesh)))
    elif op == "sort":
        p = [fh(x) for x in a]
        d = [np.sqrt((p[0] - v[0]) * (p[0] - v[0]) + (p[1] - v[1]) * (p[1] - v[1]) + (p[2] - v[2]) * (p[2] - v[2]))
             for v in V]
        order = sorted(range(len(V)), key=lambda i: float(d[i]))
        line(flat([V[i] for i in reversed(order)]))
        print(" ".join(str(i) for i in order))
    elif op == "matrix":
        line(matrix([fh(x) for x in a]))
    elif op == "inverse":
        line(inverse([fh(x) for x in a]))
    elif op == "attach":
        line(attach(mesh, int(a[0]), int(a[1])))
