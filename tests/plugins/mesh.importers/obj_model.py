# Reference model of the OBJ importer's two layouts, written from the file format's own lines:
# numbers as float32 of the file's texts, faces of the first three corners.
#   obj_model.py <file.obj> <mode: shared|corner>
# Prints "v x y z", "n x y z", "t s t" (float32 bits in hex) and "f a b c" lines.
import sys
import numpy as np

path, mode = sys.argv[1], sys.argv[2]
pos, tex, nor, faces = [], [], [], []
for raw in open(path, "rb").read().decode("latin-1").split("\n"):
    line = raw[:-1] if raw.endswith("\r") else raw
    if not line:
        continue
    f = line.split(" ")
    get = lambda i: f[i] if i < len(f) else ""
    num = lambda s: np.float32(float(s)) if s else np.float32(0)
    if f[0] == "v":
        pos.append([num(get(1)), num(get(2)), num(get(3))])
    elif f[0] == "vt":
        tex.append([num(get(1)), num(get(2))])
    elif f[0] == "vn":
        nor.append([num(get(1)), num(get(2)), num(get(3))])
    elif f[0] == "f":
        corners = []
        for k in (1, 2, 3):
            parts = get(k).split("/") + ["", ""]
            corners.append([int(p) if p else 0 for p in parts[:3]] + [parts[1] != "", parts[2] != ""])
        faces.append(corners)

h = lambda x: "%08x" % np.float32(x).view(np.uint32)
out = []
if mode == "shared":
    for p in pos:
        out.append("v " + " ".join(h(c) for c in p))
    for c1, c2, c3 in faces:
        idx = [c3[0] - 1, c2[0] - 1, c1[0] - 1]
        if all(0 <= i < len(pos) for i in idx):
            out.append("f %d %d %d" % tuple(idx))
else:
    verts, tcs, nms = [], [], []
    for c1, c2, c3 in faces:
        hh = len(verts)
        for c in (c3, c2, c1):
            verts.append(pos[max(c[0] - 1, 0)])
            tcs.append(tex[c[1] - 1] if tex and c1[3] and 0 < c[1] <= len(tex) else [0, 0])
            nms.append(nor[c[2] - 1] if nor and c1[4] and 0 < c[2] <= len(nor) else [0, 0, 0])
        out.append("f %d %d %d" % (hh + 2, hh + 1, hh))
    for v in verts:
        out.append("v " + " ".join(h(c) for c in v))
    if tex:
        for t in tcs:
            out.append("t " + " ".join(h(c) for c in t))
    if nor:
        for n in nms:
            out.append("n " + " ".join(h(c) for c in n))
print("\n".join(out))
