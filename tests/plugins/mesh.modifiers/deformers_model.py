"""Float32 reference model of the deformers, written from their rules alone.

Floats go in and out as the 8 hex digits of their float32 bits. Input lines:
  mesh <nv> <vertices...> <nn> <normals...> <nf> <faces as ints...> : the mesh the lines below read
  move <index> <offset3> <range> : vertices, then normals (two lines), walked recursively
  distort <f3> <vertex factor> <normals 0|1> <vertices 0|1> <table as 3 floats a vertex>
      : normals, then vertices
  inflate <step> <gas factor> <stiffness> <damping> <weight> <floor> <gas> <runs>
      : the volume of every run (one line), then the final vertices; the first run measures the
      gas amount, the later ones use <gas>
  rain <floor> <fluffiness> <a> <runs> : the y of every loose vertex after each run, a line a run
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


def read_mesh(words):
    at = 0
    out = {}
    for key, width, conv in (("v", 3, fh), ("n", 3, fh), ("f", 3, int)):
        n = int(words[at]); at += 1
        vals = [conv(w) for w in words[at:at + n * width]]
        at += n * width
        out[key] = [vals[i * width:(i + 1) * width] for i in range(n)]
    return out


def flat(vs):
    return [c for v in vs for c in v]


def sub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a):
    return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]


def norm(a):
    return np.sqrt(dot(a))


def normalize(a):
    r = F(1) / np.sqrt(dot(a))
    return [a[0] * r, a[1] * r, a[2] * r]


def fitting(m):
    n = len(m["v"])
    return [f for f in m["f"] if all(c < n for c in f)]


def move(m, index, off, R):
    vin = m["v"]
    n = len(vin)
    own = [list(v) for v in vin]
    normals = [list(v) for v in m["n"]]
    faces = fitting(m)
    if n == 0:
        return own, normals
    b = math.floor(float(index))
    base = b if 0 <= b < n else n - 1
    visited, moved = [], []
    sys.setrecursionlimit(100000)

    def falloff(d, v, stop):
        if v >= n:
            return
        visited.append(v)
        if not stop and faces:
            for f in faces:
                if v not in f:
                    continue
                for u in f:
                    if u != v and u not in visited:
                        du = norm(sub(vin[u], vin[base]))
                        falloff(du, u, bool(du > R))
        if R != F(0):
            t = d / R
            if t <= F(1):
                w = F(1) - t
                own[v] = [vin[v][k] + off[k] * w for k in range(3)]
        else:
            own[v] = [vin[v][k] + off[k] for k in range(3)]
        moved.append(v)

    falloff(F(0), base, False)
    for v in moved:
        s = [F(0)] * 3
        for f in faces:
            if v in f:
                c = cross(sub(own[f[1]], own[f[0]]), sub(own[f[2]], own[f[0]]))
                s = [s[k] + c[k] for k in range(3)]
        while len(normals) <= v:
            normals.append([F(0)] * 3)
        if dot(s) != F(0):
            normals[v] = normalize(s)
    return own, normals


def distort(m, f, vf, table):
    n = len(m["v"])
    normals = []
    for i, nv in enumerate(m["n"]):
        if i >= n:
            normals.append(nv)
            continue
        r = table[i]
        normals.append(normalize([r[k] * f[k] + (F(1) - f[k]) * nv[k] for k in range(3)]))
    fv = [f[k] * vf for k in range(3)]
    verts = [[table[i][k] * fv[k] + m["v"][i][k] for k in range(3)] for i in range(n)]
    return normals, verts


def spring(rest, length):
    if rest == F(0) or length == F(0):
        return F(0)
    return (rest - length) / rest / length


def inflate(m, step, gas_factor, k, damping, weight, floor, gas_after, runs):
    p = [list(v) for v in m["v"]]
    faces = fitting(m)
    vel = [[F(0)] * 3 for _ in p]
    rest = [[norm(sub(p[b], p[a])), norm(sub(p[c], p[b])), norm(sub(p[a], p[c]))] for a, b, c in faces]
    gas = None
    volumes = []
    for _ in range(runs):
        V = F(0)
        for a, b, c in faces:
            p0, p1, p2 = p[a], p[b], p[c]
            V = V + ((p0[1] - p2[1]) * p1[0] + (p1[1] - p0[1]) * p2[0] + (p2[1] - p1[1]) * p0[0]) * \
                (p0[2] + p1[2] + p2[2]) * F(0.16666667)
        if gas is None:
            gas = V
        A = (gas - V) / V if faces and V != F(0) else F(0)
        pressure = gas_factor * A
        for fi, (a, b, c) in enumerate(faces):
            e01, e12, e20 = sub(p[b], p[a]), sub(p[c], p[b]), sub(p[a], p[c])
            s01 = spring(rest[fi][0], norm(e01))
            s12 = spring(rest[fi][1], norm(e12))
            s20 = spring(rest[fi][2], norm(e20))
            N = cross(e01, sub(p[c], p[a]))
            vel[a] = [vel[a][j] - k * (s01 * e01[j] - s20 * e20[j]) for j in range(3)]
            vel[b] = [vel[b][j] - k * (s12 * e12[j] - s01 * e01[j]) for j in range(3)]
            vel[c] = [vel[c][j] - k * (s20 * e20[j] - s12 * e12[j]) for j in range(3)]
            for v in (a, b, c):
                vel[v] = [vel[v][j] - pressure * N[j] for j in range(3)]
            for v in (a, b, c):
                vel[v][1] = vel[v][1] - weight
        for i in range(len(p)):
            p[i] = [p[i][j] + vel[i][j] * step for j in range(3)]
            if floor > p[i][1]:
                p[i][1] = floor
            vel[i] = [vel[i][j] * damping for j in range(3)]
        volumes.append(V)
        gas = gas_after
    return volumes, p


def rain(m, floor, fluff, a, runs):
    ys, ws = [], []
    for f in fitting(m):
        q = [m["v"][c] for c in f]
        area = norm(cross(sub(q[1], q[0]), sub(q[2], q[0])))
        w = F(float(area) ** float(F(0.2)))
        for c in range(3):
            ys.append(q[c][1])
            ws.append(w)
    for _ in range(runs):
        for i in range(len(ys)):
            h = floor - F(10) * fluff * ws[i]
            y = ys[i] + (h - ws[i] * ys[i]) * a
            ys[i] = h if h > y else y
        line(ys)


mesh = {}
for raw in sys.stdin:
    w = raw.split()
    if not w:
        continue
    op, args = w[0], w[1:]
    if op == "mesh":
        mesh = read_mesh(args)
    elif op == "move":
        v, n = move(mesh, fh(args[0]), [fh(x) for x in args[1:4]], fh(args[4]))
        line(flat(v))
        line(flat(n))
    elif op == "distort":
        f = [fh(x) for x in args[0:3]]
        vals = [fh(x) for x in args[6:]]
        table = [vals[i * 3:i * 3 + 3] for i in range(len(vals) // 3)]
        n, v = distort(mesh, f, fh(args[3]), table)
        line(flat(n))
        line(flat(v))
    elif op == "inflate":
        vals = [fh(x) for x in args[0:6]]
        vols, p = inflate(mesh, *vals, fh(args[6]), int(args[7]))
        line(vols)
        line(flat(p))
    elif op == "rain":
        rain(mesh, fh(args[0]), fh(args[1]), fh(args[2]), int(args[3]))
    sys.stdout.flush()
