# Reference model of the old supershape mesh, written from the formulas: double-precision radii
# through the C library's cos, sin and pow (Python's math module), single-precision quotients,
# positions and normals through numpy's float32 arithmetic.
#
# Input: two lines "x|y num_segments start stop a b n1 n2 n3 m", each value as the 8 hex digits of
# its float bits. Output: "counts V F", then "v k x y z" and "n k x y z" (hex bits) and "f a b c".
import math
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return struct.unpack("<f", struct.pack("<I", int(h, 16)))[0]


def to_hex(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


def group(line):
    w = line.split()
    names = ["num_segments", "start", "stop", "a", "b", "n1", "n2", "n3", "m"]
    return {n: from_hex(h) for n, h in zip(names, w[1:])}


def radius_function(g):
    inv_a = 1.0 / g["a"]
    inv_b = 1.0 / g["b"]
    exponent = -1.0 / g["n1"]
    quarter_m = g["m"] * 0.25

    def r(alpha):
        t1 = abs(inv_a * math.cos(quarter_m * alpha))
        t2 = abs(math.sin(quarter_m * alpha) * inv_b)
        return math.pow(math.pow(t1, g["n2"]) + math.pow(t2, g["n3"]), exponent)

    return r


def face_normal(p, q, r):
    ux, uy, uz = q[0] - p[0], q[1] - p[1], q[2] - p[2]
    vx, vy, vz = r[0] - p[0], r[1] - p[1], r[2] - p[2]
    n = [uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx]
    d = n[0] * n[0] + n[1] * n[1] + n[2] * n[2]
    if d == f32(0):
        return [f32(0), f32(0), f32(0)]
    inv = f32(1) / np.sqrt(d)
    return [n[0] * inv, n[1] * inv, n[2] * inv]


def main():
    lines = [l for l in sys.stdin.read().splitlines() if l.strip()]
    x = group(lines[0])
    y = group(lines[1])
    seg = x["num_segments"]
    n = 0 if not (seg >= 1.0) else int(min(seg, 2048.0))
    vertices = []
    faces = []
    if n > 0:
        phi_min, phi_max = min(x["start"], x["stop"]), max(x["start"], x["stop"])
        th_min, th_max = min(y["start"], y["stop"]), max(y["start"], y["stop"])
        d_phi = float((f32(phi_max) - f32(phi_min)) / f32(min(seg, 2048.0)))
        d_theta = float((f32(th_max) - f32(th_min)) / f32(y["num_segments"]))
        rx_f = radius_function(x)
        ry_f = radius_function(y)
        phi = phi_min
        for i in range(n):
            rx = rx_f(phi)
            sp, cp = math.sin(phi), math.cos(phi)
            theta = th_min
            for j in range(n + 1):
                ry = ry_f(theta)
                vertices.append([f32(rx * cp * ry * math.cos(theta)), f32(rx * cp * ry * math.sin(theta)), f32(ry * sp)])
                theta += d_theta
            phi += d_phi
    normals = [list(v) for v in vertices]
    if n >= 2:
        for r in range(n - 1):
            for j in range(n):
                a, b = r * n + j, (r + 1) * n + j
                c, d = r * n + (j + 1) % n, (r + 1) * n + (j + 1) % n
                n1 = face_normal(vertices[a], vertices[b], vertices[c])
                normals[c] = normals[b] = normals[a] = n1
                faces.append((a, b, c))
                n2 = face_normal(vertices[c], vertices[b], vertices[d])
                normals[d] = normals[b] = normals[c] = n2
                faces.append((c, b, d))
    out = ["counts %d %d" % (len(vertices), len(faces))]
    for k, v in enumerate(vertices):
        out.append("v %d %s %s %s" % (k, to_hex(v[0]), to_hex(v[1]), to_hex(v[2])))
    for k, v in enumerate(normals):
        out.append("n %d %s %s %s" % (k, to_hex(v[0]), to_hex(v[1]), to_hex(v[2])))
    for f in faces:
        out.append("f %d %d %d" % f)
    sys.stdout.write("\n".join(out) + "\n")


main()
