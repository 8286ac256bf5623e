# The mesh spray emitter over a few frames, in float32, from a JSON description on stdin:
# {"num": n, "pps": rate, "dts": [...], "vertices": [[x, y, z], ...], "pick": 0 sequential | 1 random,
#  "speed_type": t, "speed": [x, y, z], "multiplier": m, "speed_random": r, "add": [x, y, z],
#  "center": [...], "spread": [...], "deviation": [...], "color": [r, g, b, a], "size_base": s,
#  "life": [base, weight], "initial_random": 0 | 1}
# Each run prints "frame <timestamp> <vertex index>" and one line per slot (n + 1 of them):
# pos, speed, size, time, lifetime, one_div_lifetime, color (15 floats as hex bits).
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import f32, hexf, source

cfg = json.load(sys.stdin)
rng = source()
n = int(math.floor(cfg["num"])) if cfg["num"] > 0 else 0
pps = f32(cfg["pps"])
vertices = [[f32(c) for c in v] for v in cfg["vertices"]]
sx, sy, sz = [f32(v) for v in cfg["speed"]]
mult = f32(cfg["multiplier"])
srand = f32(cfg["speed_random"])
add = [f32(v) for v in cfg["add"]]
center = [f32(v) for v in cfg["center"]]
spread = [f32(v) for v in cfg["spread"]]
deviation = [f32(v) for v in cfg["deviation"]]
color = [f32(v) for v in cfg["color"]]
size_base = f32(cfg["size_base"])
lb, lw = [f32(v) for v in cfg["life"]]
half = f32(0.5)
two = f32(2)
zero = f32(0)


def blank():
    return {"pos": [zero] * 3, "speed": [zero] * 3, "size": zero, "time": zero, "lifetime": zero,
            "inv": zero, "color": [zero] * 4}


slots = [blank() for _ in range(n + 1)]
table = [rng.uniform() for _ in range(10 * n)] + [zero]
cursor = 0


def read():
    global cursor
    v = table[cursor]
    cursor += 1
    return v


for i in range(n):
    p = slots[i]
    p["size"] = f32(0.01)
    if cfg["initial_random"]:
        p["lifetime"] = read() * lw - lw / two + lb
        p["inv"] = f32(1) / p["lifetime"]
        p["time"] = p["lifetime"] * read()
    else:
        p["lifetime"] = f32(0.0001)
        p["inv"] = f32(10000)
        p["time"] = zero

credit = f32(0)
vertex = 0
timestamp = 0
N = len(vertices)
for frame, dt in enumerate(cfg["dts"]):
    dt = zero if frame == 0 else f32(dt)  # the laying-out run moves nothing
    if pps < 0:
        credit = f32(1e9)
    else:
        credit = credit + pps * dt
        if credit > pps:
            credit = pps
    cursor = rng.raw() % (n + 1)
    if N > 0:
        if vertex >= N:
            vertex = 0
        v = vertices[vertex]
        for i in range(n):
            p = slots[i]
            p["time"] = p["time"] + dt
            if p["time"] > p["lifetime"] and credit >= 1:
                p["size"] = f32(0.0001) if size_base == 0 else size_base
                p["color"] = list(color)
                x = (read() - half) * srand * mult + mult
                if cfg["speed_type"] == 0:
                    p["speed"] = [s * read() * x + (a - s / two) for s, a in zip((sx, sy, sz), add)]
                elif cfg["speed_type"] == 1:
                    p["speed"] = [sx * x, sy * x, sz * x]
                elif cfg["speed_type"] == 2:
                    d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
                    if d > 0:
                        r = f32(1) / np.sqrt(d)
                        u = [c * r for c in v]
                    else:
                        u = [zero] * 3
                    p["speed"] = [u[k] * x + add[k] for k in range(3)]
                p["pos"] = [v[k] * spread[k] + center[k] + (read() - half) * deviation[k] for k in range(3)]
                p["time"] = zero
                p["lifetime"] = lb - lw / two + read() * lw
                p["inv"] = f32(1) / p["lifetime"]
                if cfg["pick"] == 0:
                    vertex = 0 if vertex + 1 >= N else vertex + 1
                else:
                    vertex = min(int(math.trunc(float(N) * float(read()))), N - 1)
                v = vertices[vertex]
                credit = credit - f32(1)
            p["pos"] = [p["pos"][k] + p["speed"][k] * dt for k in range(3)]
    timestamp += 1
    print("frame", timestamp, vertex)
    for p in slots:
        values = p["pos"] + p["speed"] + [p["size"], p["time"], p["lifetime"], p["inv"]] + p["color"]
        print(" ".join(hexf(v) for v in values))
