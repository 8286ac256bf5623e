# The basic spray emitter over a few frames, in float32, from a JSON description on stdin:
# {"num": n, "pps": rate, "dts": [dt of each run], "speed_type": t, "speed": [x, y, z],
#  "origin": [x, y, z], "color": [r, g, b, a], "size": [base, weight], "life": [base, weight],
#  "rot_dir": [x, y, z, w]}
# The first run only resets. Each later run prints "frame <timestamp>" and one line per slot:
# pos, speed, size, orig_size, time, lifetime, rotation (13 floats as hex bits).
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import f32, hexf, source

cfg = json.load(sys.stdin)
rng = source()
num = f32(cfg["num"])
pps = f32(cfg["pps"])
sx, sy, sz = [f32(v) for v in cfg["speed"]]
origin = [f32(v) for v in cfg["origin"]]
color = [f32(v) for v in cfg["color"]]
size_base, size_w = [f32(v) for v in cfg["size"]]
life_base, life_w = [f32(v) for v in cfg["life"]]
two = f32(2)
one = f32(1)


def normalised(q):
    s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]
    if not s > 0:
        return [f32(0)] * 4
    k = one / np.sqrt(s)
    return [c * k for c in q]


def reset_slot():
    return {"pos": [f32(0)] * 3, "speed": [f32(0)] * 3, "size": f32(0), "orig_size": f32(0),
            "time": f32(3), "lifetime": f32(2), "rot": [f32(0), f32(0), f32(0), f32(1)],
            "rot_dir": [f32(0)] * 4, "alpha": f32(1)}


slots = [reset_slot() for _ in range(int(math.ceil(float(num))) if num > 0 else 0)]
direction = normalised([f32(v) for v in cfg["rot_dir"]])
timestamp = 0
for frame, dt in enumerate(cfg["dts"]):
    dt = f32(dt)
    if frame == 0:
        continue  # the reset pass
    n = int(math.floor(float(num))) if num > 0 else 0
    while len(slots) < n:
        slots.append(reset_slot())
    del slots[n:]
    if pps < 0:
        budget = 100000000
    else:
        product = float(pps * dt)
        budget = int(math.floor(product + 0.5)) if product > 0 else 0
    for p in slots:
        p["time"] = p["time"] + dt
        if budget > 0 and p["time"] > p["lifetime"]:
            p["size"] = rng.uniform() * size_w + (size_base - size_w / two)
            p["orig_size"] = p["size"]
            p["alpha"] = color[3]
            if cfg["speed_type"] == 0:
                p["speed"] = [rng.uniform() * s - s / two for s in (sx, sy, sz)]
            elif cfg["speed_type"] == 1:
                p["speed"] = [sx, sy, sz]
            r = [two * rng.uniform() - one for _ in range(4)]
            p["rot"] = normalised(r)
            p["rot_dir"] = direction
            p["pos"] = list(origin)
            p["time"] = f32(0)
            p["lifetime"] = rng.uniform() * life_w + (life_base - life_w / two)
            budget -= 1
        p["pos"] = [p["pos"][k] + p["speed"][k] * dt for k in range(3)]
        q = normalised(p["rot_dir"])
        if any(c != 0 for c in q):
            a = p["rot"]
            px, py, pz, pw = a
            qx, qy, qz, qw = q
            p["rot"] = [pw * qx + px * qw + py * qz - pz * qy,
                        pw * qy - px * qz + py * qw + pz * qx,
                        pw * qz + px * qy - py * qx + pz * qw,
                        pw * qw - px * qx - py * qy - pz * qz]
    timestamp += 1
    print("frame", timestamp)
    for p in slots:
        values = p["pos"] + p["speed"] + [p["size"], p["orig_size"], p["time"], p["lifetime"]] + p["rot"]
        print(" ".join(hexf(v) for v in values))
