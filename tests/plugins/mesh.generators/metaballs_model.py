# Reference models of the metaballs in numpy float32 arithmetic, with the C library's rand()
# through ctypes.
#
# Input, one of:
#   "update seed grid frames dt"   the twelve balls drawn after srand(seed), moved frames times by
#                                  dt (hex bits): "b frame k px py pz vx vy vz ax ay az t" after
#                                  every frame
#   "scan grid level"              followed by "ball px py pz m" lines and 256 "row c e0 .. e15"
#                                  lines: every voxel of the grid triangulated with those rows,
#                                  "t ax ay az bx by bz cx cy cz" per triangle
# Numbers are hex bits of float32 values.
import ctypes
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f = np.float32
libc = ctypes.CDLL("libc.so.6")


def from_hex(h):
    return f(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def hx(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


TWO_M30 = f(2.0 ** -30)
TWO_M31 = f(2.0 ** -31)


def draw(scale):
    return f(libc.rand()) * scale


def update(seed, grid, frames, dt, out):
    libc.srand(seed)
    balls = []
    for _ in range(12):
        a = [(draw(TWO_M30) - f(1)) * f(0.5) for _ in range(3)]
        t = draw(TWO_M31)
        balls.append({"p": [f(0)] * 3, "v": [f(0)] * 3, "a": a, "t": t})
    v = f(2) / f(grid)
    lo, hi = v - f(1), f(1) - v
    for frame in range(frames):
        for k, b in enumerate(balls):
            p, vel = b["p"], b["v"]
            for c in range(3):
                p[c] = p[c] + vel[c] * dt
            b["t"] = b["t"] - dt
            if b["t"] < f(0):
                b["t"] = draw(TWO_M31)
                b["a"] = [(draw(TWO_M30) - f(1)) * f(0.5) for _ in range(3)]
            d = [b["a"][c] - p[c] for c in range(3)]
            length = np.sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])
            if length > f(0):
                pull = f(0.1) * dt
                for c in range(3):
                    vel[c] = vel[c] + d[c] / length * pull
            s2 = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]
            if s2 > f(0.04):
                scale = f(0.2) / np.sqrt(s2)
                for c in range(3):
                    vel[c] = vel[c] * scale
            for c in range(3):
                if p[c] < lo:
                    p[c] = lo
                    vel[c] = f(0)
                if p[c] > hi:
                    p[c] = hi
                    vel[c] = f(0)
            out.append("b %d %d %s" % (frame, k, " ".join(hx(x) for x in p + vel + b["a"] + [b["t"]])))


CORNERS = [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1), (0, 1, 0), (1, 1, 0), (1, 1, 1), (0, 1, 1)]
EDGES = [(0, 1), (1, 2), (3, 2), (0, 3), (4, 5), (5, 6), (7, 6), (4, 7), (0, 4), (1, 5), (3, 7), (2, 6)]


def scan(grid, level, balls, rows, out):
    g = grid
    v = f(2) / f(g)
    coord = np.arange(g + 1).astype(f) * v - f(1)
    X, Y, Z = np.meshgrid(coord, coord, coord, indexing="ij")
    E = np.zeros(X.shape, dtype=f)
    for (px, py, pz, m) in balls:
        dx, dy, dz = X - px, Y - py, Z - pz
        d2 = np.maximum(dx * dx + dy * dy + dz * dz, f(0.0001))
        E = E + m / d2
    E[0, :, :] = 0
    E[g, :, :] = 0
    E[:, 0, :] = 0
    E[:, g, :] = 0
    E[:, :, 0] = 0
    E[:, :, g] = 0
    inside = E > level
    case = np.zeros((g, g, g), dtype=np.int32)
    for b, (cx, cy, cz) in enumerate(CORNERS):
        case |= inside[cx:cx + g, cy:cy + g, cz:cz + g].astype(np.int32) << b
    for x, y, z in zip(*np.nonzero((case != 0) & (case != 255))):
        c = case[x, y, z]
        e = [E[x + cx, y + cy, z + cz] for (cx, cy, cz) in CORNERS]
        world = [f(x) * v - f(1), f(y) * v - f(1), f(z) * v - f(1)]
        made = {}
        corners = []
        for edge in rows[c]:
            if edge < 0:
                break
            if edge not in made:
                a, b = EDGES[edge]
                t = (level - e[a]) / (e[b] - e[a])
                made[edge] = [(f(CORNERS[a][k]) * (f(1) - t) + f(CORNERS[b][k]) * t) * v + world[k] for k in range(3)]
            corners.append(made[edge])
            if len(corners) == 3:
                out.append("t " + " ".join(hx(q) for p in corners for q in p))
                corners = []


lines = [l.split() for l in sys.stdin if l.strip()]
out = []
head = lines[0]
if head[0] == "update":
    update(int(head[1]), int(head[2]), int(head[3]), from_hex(head[4]), out)
elif head[0] == "scan":
    balls = [[from_hex(w) for w in l[1:5]] for l in lines if l[0] == "ball"]
    rows = {}
    for l in lines:
        if l[0] == "row":
            rows[int(l[1])] = [int(x) for x in l[2:]]
    scan(int(head[1]), from_hex(head[2]), balls, rows, out)
print("\n".join(out))
