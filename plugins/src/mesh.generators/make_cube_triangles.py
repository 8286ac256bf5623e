#!/usr/bin/python3
# Prints the marching-cubes triangle rows kept in zel_mesh_cube_triangles.inc:
#   plugins/src/mesh.generators/make_cube_triangles.py > plugins/src/mesh.generators/zel_mesh_cube_triangles.inc
# Case c has bit b set when corner b is inside. On every face the crossing edges are joined in
# pairs; a face with two diagonal inside corners cuts each inside corner off on its own, so
# neighbouring voxels agree on their shared face. Each closed loop of crossing edges is turned to
# face outward and split into a fan. A few rows are fixed as they are listed in `fixed`.
import sys

corners = [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1), (0, 1, 0), (1, 1, 0), (1, 1, 1), (0, 1, 1)]
edges = [(0, 1), (1, 2), (3, 2), (0, 3), (4, 5), (5, 6), (7, 6), (4, 7), (0, 4), (1, 5), (3, 7), (2, 6)]
faces = [[1, 2, 5, 6], [0, 3, 4, 7], [4, 5, 6, 7], [0, 1, 2, 3], [2, 3, 6, 7], [0, 1, 4, 5]]
fixed = {0: [], 255: [], 1: [(3, 0, 8)], 2: [(9, 0, 1)], 3: [(3, 1, 8), (1, 9, 8)], 4: [(11, 1, 2)],
         8: [(2, 3, 10)], 15: [(11, 9, 8), (10, 11, 8)], 16: [(8, 4, 7)], 128: [(10, 7, 6)], 254: [(8, 0, 3)]}


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def mid(e):
    a, b = edges[e]
    return tuple((x + y) / 2 for x, y in zip(corners[a], corners[b]))


def outward(c, e):
    """From the edge's inside corner to its outside corner."""
    a, b = edges[e]
    pin, pout = (a, b) if c >> a & 1 else (b, a)
    return sub(corners[pout], corners[pin])


def trilinear_outward(c, t):
    """Corners inside 1, outside 0: outward is minus the gradient at the triangle's centroid."""
    a, b, d = [mid(e) for e in t]
    n = cross(sub(b, a), sub(d, a))
    p = [(x + y + z) / 3 for x, y, z in zip(a, b, d)]
    g = [0.0, 0.0, 0.0]
    for k, (cx, cy, cz) in enumerate(corners):
        if not c >> k & 1:
            continue
        wx, wy, wz = (p[0] if cx else 1 - p[0]), (p[1] if cy else 1 - p[1]), (p[2] if cz else 1 - p[2])
        g[0] += (1 if cx else -1) * wy * wz
        g[1] += wx * (1 if cy else -1) * wz
        g[2] += wx * wy * (1 if cz else -1)
    return dot(n, g) < 0


def triangulate(c):
    inside = lambda k: c >> k & 1
    crossing = [e for e, (a, b) in enumerate(edges) if inside(a) != inside(b)]
    adj = {e: [] for e in crossing}
    for f in faces:
        fe = [e for e in crossing if edges[e][0] in f and edges[e][1] in f]
        if len(fe) == 2:
            adj[fe[0]].append(fe[1])
            adj[fe[1]].append(fe[0])
        elif len(fe) == 4:
            for k in [k for k in f if inside(k)]:
                pe = [e for e in fe if k in edges[e]]
                adj[pe[0]].append(pe[1])
                adj[pe[1]].append(pe[0])
    seen = set()
    tris = []
    for s in crossing:
        if s in seen:
            continue
        loop, prev, cur = [s], None, s
        seen.add(s)
        while True:
            nxt = [x for x in adj[cur] if x != prev and x not in seen]
            if not nxt:
                break
            prev, cur = cur, nxt[0]
            loop.append(cur)
            seen.add(cur)
        pts = [mid(e) for e in loop]
        n = [0.0, 0.0, 0.0]
        for i in range(len(pts)):
            p, q = pts[i], pts[(i + 1) % len(pts)]
            n = [n[0] + (p[1] - q[1]) * (p[2] + q[2]), n[1] + (p[2] - q[2]) * (p[0] + q[0]),
                 n[2] + (p[0] - q[0]) * (p[1] + q[1])]
        if dot(n, [sum(x) for x in zip(*[outward(c, e) for e in loop])]) < 0:
            loop.reverse()
        for i in range(1, len(loop) - 1):
            tris.append((loop[0], loop[i], loop[i + 1]))
    return tris


def same(a, b):
    return sorted(tuple(sorted(x)) for x in a) == sorted(tuple(sorted(x)) for x in b)


table = []
for c in range(256):
    t = triangulate(c)
    assert len(t) <= 5, c
    assert all(trilinear_outward(c, x) for x in t), c
    if c in fixed:
        assert same(t, fixed[c]), c
        t = fixed[c]
    table.append(t)
print("%d triangles" % sum(len(t) for t in table), file=sys.stderr)
print("// Written by make_cube_triangles.py: one row of edge numbers per voxel case, -1 past the end.")
for c, t in enumerate(table):
    flat = [e for x in t for e in x] + [-1] * (16 - 3 * len(t))
    print("{" + ", ".join("%d" % v for v in flat) + "},  // %d" % c)
