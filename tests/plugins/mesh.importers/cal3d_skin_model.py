# Reference for the Cal3D importer's transforms and tangents, in float32 as the importer computes
# them (the tangent's divisor in double). Input: one line of 17 numbers (pre-rotation quaternion,
# its centre, rotation quaternion, its centre, translation), then "v x y z nx ny nz s t" lines and
# "f a b c" lines. Output per vertex: x y z nx ny nz tx ty tz tw.
import sys
import numpy as np

f32 = np.float32


def matrix(q):
    x, y, z, w = (f32(a) for a in q)
    n = x * x + y * y + z * z + w * w
    m = np.identity(3, dtype=np.float32)
    if not n > 0:
        return m
    s = f32(2) / n
    one = f32(1)
    m[0] = [one - s * (y * y + z * z), s * (x * y - w * z), s * (x * z + w * y)]
    m[1] = [s * (x * y + w * z), one - s * (x * x + z * z), s * (y * z - w * x)]
    m[2] = [s * (x * z - w * y), s * (y * z + w * x), one - s * (x * x + y * y)]
    return m


def turn(m, c, t, v, n):
    d = [v[i] - c[i] for i in range(3)]
    v2 = [m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2] + c[i] + t[i] for i in range(3)]
    n2 = [m[i][0] * n[0] + m[i][1] * n[1] + m[i][2] * n[2] for i in range(3)]
    return v2, n2


lines = sys.stdin.read().split("\n")
head = [f32(a) for a in lines[0].split()]
q1, c1, q2, c2, t = head[0:4], head[4:7], head[7:11], head[11:14], head[14:17]
m1, m2 = matrix(q1), matrix(q2)
zero = [f32(0)] * 3
verts, norms, uvs, faces = [], [], [], []
for line in lines[1:]:
    w = line.split()
    if not w:
        continue
    if w[0] == "v":
        a = [f32(x) for x in w[1:]]
        v, n = turn(m1, c1, zero, a[0:3], a[3:6])
        v, n = turn(m2, c2, t, v, n)
        verts.append(v)
        norms.append(n)
        uvs.append(a[6:8])
    elif w[0] == "f":
        faces.append([int(x) for x in w[1:]])
count = len(verts)
tan = [[f32(0)] * 3 for _ in range(count)]
for a, b, c in faces:
    if a >= count or b >= count or c >= count:
        continue
    pa, pb, pc = verts[a], verts[b], verts[c]
    s1, t1 = uvs[b][0] - uvs[a][0], uvs[b][1] - uvs[a][1]
    s2, t2 = uvs[c][0] - uvs[a][0], uvs[c][1] - uvs[a][1]
    with np.errstate(divide="ignore", invalid="ignore"):
        r = f32(1) / (s1 * t2 - s2 * t1)
    if not np.isfinite(r):
        continue
    d = [((pb[i] - pa[i]) * t2 - (pc[i] - pa[i]) * t1) * r for i in range(3)]
    for k in (a, b, c):
        tan[k] = [tan[k][i] + d[i] for i in range(3)]
for m in range(count):
    T, N = tan[m], norms[m]
    dot = N[0] * T[0] + N[1] * T[1] + N[2] * T[2]
    p = [T[i] - N[i] * dot for i in range(3)]
    div = np.sqrt(np.float64(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1.0)
    out = list(verts[m]) + list(norms[m]) + [f32(np.float64(p[i]) / div) for i in range(3)] + [f32(m)]
    print(" ".join("%.9g" % x for x in out))
