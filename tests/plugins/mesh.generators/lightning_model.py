# Reference model of the lightning bolt, written from the description: the module's generator
# (numpy's legacy MT19937 seeded with 1, each block of 624 drawn from its last word), single-
# precision arithmetic through numpy's float32, the envelope's sine in double.
#
# Input: "params lifetime length num_points sx sy sz" (hex bits), then source vertices
# "sv x y z nx ny nz" (hex bits), then "frames F". Output per frame f: "bolt f start frames sx sy
# sz" when a bolt starts there, and "p f i x y z" for the points (hex bits).
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import source, unit  # noqa: E402

np.seterr(all="ignore")
f32 = np.float32


def from_hex(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def to_hex(v):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(v)))[0]


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    lifetime, length, num_points, sx, sy, sz = [from_hex(h) for h in lines[0][1:7]]
    verts = [[from_hex(h) for h in l[1:7]] for l in lines if l[0] == "sv"]
    frames = int([l for l in lines if l[0] == "frames"][0][1])
    mt = source(1)
    remaining = 0
    start = 0
    step = (f32(0), f32(0), f32(0))
    out = []
    np_ = max(0, min(65536, int(num_points)))
    for f in range(frames):
        if remaining <= 0:
            start = mt.raw() % len(verts)
            remaining = int(f32(mt.raw() % 10) * lifetime) + 5
            d = mt.uniform()
            if np_ >= 1:
                inv = f32(1) / f32(np_)
                n = verts[start][3:6]
                step = tuple(c * length * d * inv for c in n)
            else:
                step = (f32(0), f32(0), f32(0))
            out.append("bolt %d %d %d %s %s %s" % (f, start, remaining, to_hex(step[0]), to_hex(step[1]), to_hex(step[2])))
        walk = verts[start][0:3]
        inv = f32(1) / f32(np_) if np_ > 0 else f32(0)
        s = (sx * length, sy * length, sz * length)
        for i in range(np_):
            t = f32(i) * inv
            g = f32(0) if i == 0 else f32(math.sin(float(t) * math.pi))
            u = [mt.uniform(), mt.uniform(), mt.uniform()]
            p = [walk[a] + s[a] * (u[a] - f32(0.5)) * g for a in range(3)]
            out.append("p %d %d %s %s %s" % (f, i, to_hex(p[0]), to_hex(p[1]), to_hex(p[2])))
            walk = [p[a] + step[a] for a in range(3)]
        remaining -= 1
    sys.stdout.write("\n".join(out) + "\n")


main()
