#!/usr/bin/python3
"""Makes the files the bundled states read beside their scripts, all from arithmetic: a stellated
gem as an OBJ mesh, a skinned stalk as a Cal3D model (skeleton, mesh and the description file the
importer reads) and a night sky with aurora curtains as a latitude-longitude panorama PNG.
Run by Debian's python3 (numpy for the panorama).

    make_state_assets.py <out folder>
"""
import math
import os
import struct
import sys
import zlib

import numpy as np


# ---- the gem: an icosahedron whose faces are raised into three-sided spikes, flat shaded
def gem_obj():
    t = (1.0 + math.sqrt(5.0)) / 2.0
    raw = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
           (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    norm = math.sqrt(1 + t * t)
    corners = [(x / norm, y / norm, z / norm) for x, y, z in raw]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
             (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    positions = list(corners)
    triangles = []
    for a, b, c in faces:
        cx = sum(corners[i][0] for i in (a, b, c)) / 3
        cy = sum(corners[i][1] for i in (a, b, c)) / 3
        cz = sum(corners[i][2] for i in (a, b, c)) / 3
        length = math.sqrt(cx * cx + cy * cy + cz * cz)
        spike = 1.4
        positions.append((cx / length * spike, cy / length * spike, cz / length * spike))
        tip = len(positions) - 1
        triangles += [(a, b, tip), (b, c, tip), (c, a, tip)]

    def sub(p, q):
        return (p[0] - q[0], p[1] - q[1], p[2] - q[2])

    lines = ["# A stellated icosahedron, flat shaded: one normal a face"]
    for p in positions:
        lines.append("v %.6f %.6f %.6f" % p)
    # Texture coordinates from the direction of each corner, so a texture wraps round the gem.
    for p in positions:
        length = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
        u = 0.5 + math.atan2(p[2], p[0]) / (2 * math.pi)
        v = 0.5 - math.asin(p[1] / length) / math.pi
        lines.append("vt %.6f %.6f" % (u, v))
    for a, b, c in triangles:
        e1, e2 = sub(positions[b], positions[a]), sub(positions[c], positions[a])
        n = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0])
        length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
        lines.append("vn %.6f %.6f %.6f" % (n[0] / length, n[1] / length, n[2] / length))
    for f, (a, b, c) in enumerate(triangles):
        lines.append("f %d/%d/%d %d/%d/%d %d/%d/%d" % (a + 1, a + 1, f + 1, b + 1, b + 1, f + 1, c + 1, c + 1, f + 1))
    return "\n".join(lines) + "\n"


# ---- the stalk: a fluted, tapering tube along +y skinned to a chain of bones
STALK_BONES = 4
STALK_SEGMENT = 0.5
STALK_RINGS = 24
STALK_SIDES = 14


def stalk_skeleton():
    out = ['<HEADER MAGIC="XSF" VERSION="1200" />', '<SKELETON NUMBONES="%d">' % STALK_BONES]
    for i in range(STALK_BONES):
        children = 1 if i + 1 < STALK_BONES else 0
        out.append('  <BONE ID="%d" NAME="joint%d" NUMCHILDS="%d">' % (i, i, children))
        out.append("    <TRANSLATION>0 %.6f 0</TRANSLATION>" % (0.0 if i == 0 else STALK_SEGMENT))
        out.append("    <ROTATION>0 0 0 1</ROTATION>")
        out.append("    <LOCALTRANSLATION>0 %.6f 0</LOCALTRANSLATION>" % (-STALK_SEGMENT * i))
        out.append("    <LOCALROTATION>0 0 0 1</LOCALROTATION>")
        out.append("    <PARENTID>%d</PARENTID>" % (i - 1))
        if children:
            out.append("    <CHILDID>%d</CHILDID>" % (i + 1))
        out.append("  </BONE>")
    out.append("</SKELETON>")
    return "\n".join(out) + "\n"


def stalk_mesh():
    height = STALK_BONES * STALK_SEGMENT
    vertices = []
    for r in range(STALK_RINGS + 1):
        v = r / STALK_RINGS
        y = v * height
        # Thick at the foot, a bud below the tip, fluted all along.
        radius = 0.16 * (1.0 - 0.8 * v) + 0.07 * math.exp(-((v - 0.86) / 0.07) ** 2)
        joint = min(y / STALK_SEGMENT, STALK_BONES - 1.0)
        lower = min(int(joint), STALK_BONES - 1)
        share = joint - lower
        influences = [(lower, 1.0 - share)]
        if share > 0 and lower + 1 < STALK_BONES:
            influences.append((lower + 1, share))
        for s in range(STALK_SIDES + 1):
            a = 2 * math.pi * s / STALK_SIDES
            flute = 1.0 + 0.22 * math.cos(5 * a + 3.0 * v)
            x, z = math.cos(a) * radius * flute, math.sin(a) * radius * flute
            vertices.append(((x, y, z), (math.cos(a), 0.25, math.sin(a)), (s / STALK_SIDES, v), influences))
    faces = []
    row = STALK_SIDES + 1
    for r in range(STALK_RINGS):
        for s in range(STALK_SIDES):
            i = r * row + s
            faces += [(i, i + row, i + 1), (i + 1, i + row, i + row + 1)]
    out = ['<HEADER MAGIC="XMF" VERSION="1200" />', '<MESH NUMSUBMESH="1">',
           '  <SUBMESH NUMVERTICES="%d" NUMFACES="%d" MATERIAL="0" NUMLODSTEPS="0" NUMSPRINGS="0" NUMTEXCOORDS="1">'
           % (len(vertices), len(faces))]
    for i, (p, n, uv, influences) in enumerate(vertices):
        length = math.sqrt(sum(c * c for c in n))
        out.append('    <VERTEX ID="%d" NUMINFLUENCES="%d">' % (i, len(influences)))
        out.append("      <POS>%.6f %.6f %.6f</POS>" % p)
        out.append("      <NORM>%.6f %.6f %.6f</NORM>" % tuple(c / length for c in n))
        out.append("      <TEXCOORD>%.6f %.6f</TEXCOORD>" % uv)
        for bone, weight in influences:
            out.append('      <INFLUENCE ID="%d">%.6f</INFLUENCE>' % (bone, weight))
        out.append("    </VERTEX>")
    for a, b, c in faces:
        out.append('    <FACE VERTEXID="%d %d %d" />' % (a, b, c))
    out.append("  </SUBMESH>")
    out.append("</MESH>")
    return "\n".join(out) + "\n"


# ---- the panorama: rows top first, longitude across, latitude down
def aurora_panorama(width=1024, height=512):
    lon = (np.arange(width) + 0.5) / width * 2 * np.pi
    lat = np.pi / 2 - (np.arange(height) + 0.5) / height * np.pi
    lon, lat = np.meshgrid(lon, lat)
    up = np.sin(lat)  # 1 at the zenith, 0 at the horizon, -1 below
    sky = np.clip(up, 0, 1)
    night = np.stack([0.02 + 0.05 * (1 - sky), 0.02 + 0.06 * (1 - sky), 0.08 + 0.14 * (1 - sky)], axis=-1)
    # Curtains: bands that waver with longitude, bright at their lower edge, fading upwards.
    image = night.copy()
    for phase, base, colour in ((0.0, 0.16, (0.15, 1.0, 0.55)), (2.1, 0.30, (0.55, 0.35, 1.0)),
                                (4.0, 0.46, (0.2, 0.85, 0.95))):
        edge = base + 0.05 * np.sin(3 * lon + phase) + 0.03 * np.sin(7 * lon + 2 * phase)
        above = up - edge
        curtain = np.where(above > 0, np.exp(-above / 0.12), np.exp(above / 0.015))
        rays = 0.55 + 0.45 * np.sin(40 * lon + 5 * np.sin(2 * lon + phase)) ** 2
        strength = curtain * rays * (0.6 + 0.4 * np.sin(lon + phase) ** 2)
        image += strength[..., None] * np.array(colour) * 0.8
    # Stars above the horizon, a warm glow along it, and a dark ground below.
    rng = np.random.default_rng(7)
    stars = rng.random((height, width)) > 0.9975
    image += (stars * sky * rng.random((height, width)) * 1.2)[..., None]
    glow = np.exp(-np.abs(up) / 0.05)
    image += glow[..., None] * np.array([0.45, 0.18, 0.30])
    ground = np.clip(-up, 0, 1)
    image = image * (1 - ground[..., None]) + ground[..., None] * np.array([0.01, 0.015, 0.03])
    return (np.clip(image, 0, 1) * 255 + 0.5).astype(np.uint8)


def png_bytes(pixels):
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write(path, data):
    # Written beside and renamed, so an interrupted build leaves no half file behind.
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path + ".part", mode) as f:
        f.write(data)
    os.replace(path + ".part", path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "gem.obj"), gem_obj())
    write(os.path.join(out, "stalk.xsf"), stalk_skeleton())
    write(os.path.join(out, "stalk.xmf"), stalk_mesh())
    write(os.path.join(out, "stalk.cal"), "skeleton=stalk.xsf\nmesh=stalk.xmf\n")
    write(os.path.join(out, "aurora.png"), png_bytes(aurora_panorama()))


if __name__ == "__main__":
    main()
