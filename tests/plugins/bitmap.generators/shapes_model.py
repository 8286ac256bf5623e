# Reference pixels of the blob and concentric circles generators, with the precision steps the
# module takes (float32 where it computes in single precision). One picture per input line:
#   blob N arms attenuation star_flower angle alpha r g b a
#   circles N frequency attenuation alpha r g b a
# Output per picture: the bytes in hex, then one flag a byte, 1 where the value before truncation
# lies within 1e-4 of an integer (where the last bit of a library function may decide).
import sys
import numpy as np

f32, f64 = np.float32, np.float64


def grid(n):
    h = n // 2
    s = f32(n) / f32(n - 2)
    k = f32(1) / f32(h + 1)
    t = np.arange(-h, h).astype(f32) * s + f32(0.5)
    y, x = np.meshgrid(t, t, indexing="ij")
    d = np.sqrt(x * x + y * y).astype(f32) * k
    return x, y, d


def blob_m(x, y, d, arms, att, sf, angle):
    theta = np.arctan2(x.astype(f64), y.astype(f64))
    arg = (theta * f64(arms) / 2.0 + f64(angle)).astype(f32)
    c = np.cos(arg.astype(f64)).astype(f32)
    b = (d * (f32(sf) - f32(1)) - f32(sf)) * np.abs(c) + f32(1)
    with np.errstate(invalid="ignore"):
        v = np.power(b.astype(f64), f64(att)).astype(f32)
    v = np.where(v > f32(2), f32(1), v)
    half = d * f32(np.pi) / f32(2)
    return np.cos(half.astype(f64)) * v.astype(f64)


def circles_m(d, freq, att):
    f2 = f32(2) * f32(freq)
    d = d.astype(f64)
    return np.power(np.abs(np.cos(np.pi * f64(f2) * d)), f64(att)) * np.cos(np.pi / 2.0 * d)


def shade(m, alpha, col):
    mf = m.astype(f32)
    col = [min(f32(c), f32(1)) for c in col]
    one = np.ones_like(mf)
    if alpha != 0:
        ch = [f32(255) * col[0] * one, f32(255) * col[1] * one, f32(255) * col[2] * one, f32(255) * col[3] * mf]
    else:
        ch = [f32(255) * col[0] * mf, f32(255) * col[1] * mf, f32(255) * col[2] * mf, f32(255) * col[3] * one]
    out, edge = [], []
    for v in ch:
        v = v.astype(f64)
        bad = np.isnan(v) | (np.abs(v) >= 2.0**63)
        w = np.where(bad, 0, v)
        q = np.clip(np.trunc(w), 0, 255).astype(np.uint8)
        out.append(q)
        edge.append((~bad) & (np.abs(w - np.round(w)) < 1e-4))
    return np.stack(out, axis=-1).reshape(-1), np.stack(edge, axis=-1).reshape(-1)


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    n = int(w[1])
    x, y, d = grid(n)
    with np.errstate(invalid="ignore"):
        if w[0] == "blob":
            arms, att, sf, angle = map(float, w[2:6])
            m = blob_m(x, y, d, arms, att, sf, angle)
            alpha = int(w[6])
            col = list(map(float, w[7:11]))
        else:
            freq, att = map(float, w[2:4])
            m = circles_m(d, freq, att)
            alpha = int(w[4])
            col = list(map(float, w[5:9]))
        b, e = shade(m, alpha, col)
    print(b.tobytes().hex(), "".join("1" if z else "0" for z in e))
