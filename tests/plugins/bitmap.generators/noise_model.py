# Reference pictures of the plasma, subplasma and Perlin noise generators, with the precision
# steps the modules take. One request per input line:
#   plasma N amp*4 ofs*4 then x, y of r_period g_period b_period a_period, then of r_ofs .. a_ofs
#   subplasma N seed amplitude_index
#   mt seed count                 (the tempered draws after seeding with 1, then with seed)
#   perlin N seed strength enable_blob arms attenuation star_flower angle frequency_index
#          octave_index bitmap_type alpha r g b a
# Pixels are printed as hex bytes; integer Perlin pictures add one flag a byte (1 where the value
# before truncation lies within 1e-4 of an integer). The sines go through Python's math module,
# which is the C library's, so the plasma bytes are exact.
import ctypes
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
import mt_source  # noqa: E402

f32, f64, i32 = np.float32, np.float64, np.int32


# ---- Mersenne Twister: the shared reference (numpy's legacy seeding, blocks read backwards) ----
def mt_draws(seed, count):
    s = mt_source.source(seed)
    return [s.raw() for _ in range(count)]


# ---- plasma ----
def plasma(n, amp, cofs, period, ofs):
    h = n // 2
    step = f32(6.2831855) / f32(n)
    t = np.arange(-h, h).astype(f32) * step
    sin = np.frompyfunc(math.sin, 1, 1)
    chans = []
    for k in range(4):
        sy = sin(((t + f32(ofs[k][1])) * f32(period[k][1])).astype(f64)).astype(f64)
        sx = sin(((t + f32(ofs[k][0])) * f32(period[k][0])).astype(f64)).astype(f64)
        s = sy[:, None] * sx[None, :]
        v = np.abs((s + 1.0) * f64(f32(127) * f32(amp[k])) + f64(f32(127) * f32(cofs[k])))
        r = np.fmod(v, 255.0)
        b = np.floor(r + 0.5)  # r is never negative: half away from zero
        chans.append(np.where(np.isfinite(b), b, 0).astype(np.uint8))
    return np.stack(chans, axis=-1).reshape(-1)


# ---- subplasma ----
def catmull(a, b, c, d, t):
    a, b, c, d = (x.astype(np.int64) for x in (a, b, c, d))
    p = (d - c) - (a - b)
    q = (a - b) - p
    r = c - a
    with np.errstate(invalid="ignore", over="ignore"):
        f = ((p.astype(f32) * t + q.astype(f32)) * t + r.astype(f32)) * t + b.astype(f32)
        bad = ~np.isfinite(f) | (f < 0)
        g = np.where(bad, 0, f)
        out = np.where(g >= 256, -1, np.trunc(g)).astype(np.int64)
    return (np.where(bad, 0, out) & 0xFF).astype(np.uint8)


def subplasma(n, seed, amp):
    g = 2 << amp
    s = int(f32(n) / f32(g))
    m = n - 1
    v = np.zeros((n, n), dtype=np.uint8)
    draws = mt_draws(seed, g * g)
    for gy in range(g):
        for gx in range(g):
            v[(gy * s) & m, (gx * s) & m] = draws[gy * g + gx] & 0xFF
    if s == 0:
        return None  # handled by the test itself: every interpolation is undefined
    inv = f32(1) / f32(s)
    x = np.arange(n)
    base = x & ~(s - 1)
    t = (x & (s - 1)).astype(f32) * inv
    for gy in range(g):
        y = (gy * s) & m
        row = v[y].copy()
        v[y] = catmull(row[(base - s) & m], row[base & m], row[(base + s) & m], row[(base + 2 * s) & m], t)
    for y in range(n):
        b = y & ~(s - 1)
        ty = f32(y & (s - 1)) * inv
        v[y] = catmull(v[(b - s) & m], v[b & m], v[(b + s) & m], v[(b + 2 * s) & m], np.full(n, ty, dtype=f32))
    v = v.reshape(-1).astype(np.uint32)
    return (0xFF000000 | v << 16 | v << 8 | v).astype("<u4").view(np.uint8)


# ---- Perlin ----
libc = ctypes.CDLL(None)
B, BM = 1024, 1023


def tables(seed):
    libc.srand(ctypes.c_uint(seed & 0xFFFFFFFF))

    def r():
        return f32((libc.rand() % 2048) - 1024) / f32(1024)

    perm = np.zeros(2 * B + 2, dtype=np.int64)
    g2 = np.zeros((2 * B + 2, 2), dtype=f32)
    for e in range(B):
        perm[e] = e
        r()  # the 1-D gradient
        v = np.array([r(), r()], dtype=f32)
        s = np.sqrt(v[0] * v[0] + v[1] * v[1])
        g2[e] = v / s if s != 0 else v
        r(), r(), r()  # the 3-D gradient
    for e in range(B - 1, 0, -1):
        k = libc.rand() % B
        perm[e], perm[k] = perm[k], perm[e]
    perm[B:] = perm[: B + 2]
    g2[B:] = g2[: B + 2]
    return perm, g2


def lattice(c):
    t = c + f32(4096)
    w = t.astype(np.int64)
    c0 = w & BM
    f0 = t - w.astype(f32)
    return c0, (c0 + 1) & BM, f0, f0 - f32(1)


def noise2(perm, g2, vx, vy):
    bx0, bx1, rx0, rx1 = lattice(vx)
    by0, by1, ry0, ry1 = lattice(vy)
    i, j = perm[bx0], perm[bx1]
    b00, b10, b01, b11 = perm[i + by0], perm[j + by0], perm[i + by1], perm[j + by1]
    sx = rx0 * rx0 * (f32(3) - f32(2) * rx0)
    sy = ry0 * ry0 * (f32(3) - f32(2) * ry0)

    def dot(bb, x, y):
        return x * g2[bb, 0] + y * g2[bb, 1]

    def lerp(t, a, b):
        return a + t * (b - a)

    a = lerp(sx, dot(b00, rx0, ry0), dot(b10, rx1, ry0))
    b = lerp(sx, dot(b01, rx0, ry1), dot(b11, rx1, ry1))
    return lerp(sy, a, b)


def blob_beta(x, y, d, arms, att, sf, angle):
    theta = np.arctan2(x.astype(f64), y.astype(f64))
    c = np.cos((theta * f64(arms) / 2.0 + f64(angle)).astype(f32).astype(f64)).astype(f32)
    b = (d * (f32(sf) - f32(1)) - f32(sf)) * np.abs(c) + f32(1)
    v = np.power(b.astype(f64), f64(att)).astype(f32)
    v = np.where(v > f32(2), f32(1), v)
    half = d * f32(np.pi) / f32(2)
    beta = (np.cos(half.astype(f64)) * v.astype(f64)).astype(f32)
    return np.where(np.isnan(beta), f32(1), np.clip(beta, f32(0), f32(1)))


def perlin(n, seed, strength, blob, arms, att, sf, angle, freq, octs, kind, alpha, col):
    perm, g2 = tables(seed)
    h = n // 2
    step = f32(1) / f32(n)
    s = f32(n) / f32(n - 2)
    k = f32(1) / f32(h + 1)
    t = np.arange(-h, h).astype(f32) * s + f32(0.5)
    y, x = np.meshgrid(t, t, indexing="ij")
    acc = np.add.accumulate(np.concatenate([[f32(0)], np.full(n - 1, step, dtype=f32)]), dtype=f32)
    ny, nx = np.meshgrid(acc, acc, indexing="ij")
    float_mode = kind == 1
    if blob != 0:
        radius = np.sqrt(x * x + y * y)
        beta = blob_beta(x, y, radius * k, arms, att, sf, angle)
        if float_mode:
            beta = np.where(radius > f32(h), f32(0), beta)
    else:
        beta = np.ones((n, n), dtype=f32)
    vx, vy = nx * f32(freq + 1), ny * f32(freq + 1)
    total = np.zeros((n, n), dtype=f32)
    weight = f32(1)
    for _ in range(octs + 1):
        total = total + noise2(perm, g2, vx, vy) * weight
        vx, vy = vx * f32(2), vy * f32(2)
        weight = weight * f32(0.5)
    value = np.power((total.astype(f64) + 1.0) * 0.5, f64(strength)) * beta.astype(f64)
    col = [f32(c) for c in col]
    if float_mode:
        val = value.astype(f32)
        one = np.ones_like(val)
        if alpha != 0:
            a = val * col[3]
            a = np.where(np.isnan(a), f32(0), np.clip(a, f32(0), f32(1)))
            ch = [col[0] * one, col[1] * one, col[2] * one, a]
        else:
            ch = [col[0] * val, col[1] * val, col[2] * val, col[3] * one]
        return np.stack(ch, axis=-1).astype("<f4").reshape(-1).view(np.uint8), None
    val = (value * 255.0).astype(f32)
    one = np.ones_like(val)
    if alpha != 0:
        ch = [f32(255) * col[0] * one, f32(255) * col[1] * one, f32(255) * col[2] * one, val * col[3]]
    else:
        ch = [col[0] * val, col[1] * val, col[2] * val, f32(255) * col[3] * one]
    out, edge = [], []
    for v in ch:
        v = v.astype(f64)
        bad = np.isnan(v) | (np.abs(v) >= 2.0**63)
        w = np.where(bad, 0, v)
        out.append(np.clip(np.trunc(w), 0, 255).astype(np.uint8))
        edge.append((~bad) & (np.abs(w - np.round(w)) < 1e-4))
    return np.stack(out, axis=-1).reshape(-1), np.stack(edge, axis=-1).reshape(-1)


np.seterr(all="ignore")
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "mt":
        print(" ".join("%08x" % d for d in mt_draws(int(w[1]), int(w[2]))))
    elif w[0] == "plasma":
        n = int(w[1])
        z = list(map(float, w[2:]))
        amp, cofs = z[0:4], z[4:8]
        period = [z[8 + 2 * k : 10 + 2 * k] for k in range(4)]
        ofs = [z[16 + 2 * k : 18 + 2 * k] for k in range(4)]
        print(plasma(n, amp, cofs, period, ofs).tobytes().hex())
    elif w[0] == "subplasma":
        p = subplasma(int(w[1]), int(w[2]), int(w[3]))
        print(p.tobytes().hex() if p is not None else "none")
    elif w[0] == "perlin":
        n, seed = int(w[1]), int(w[2])
        strength = float(w[3])
        blob = int(w[4])
        arms, att, sf, angle = map(float, w[5:9])
        freq, octs, kind, alpha = map(int, w[9:13])
        col = list(map(float, w[13:17]))
        b, e = perlin(n, seed, strength, blob, arms, att, sf, angle, freq, octs, kind, alpha, col)
        print(b.tobytes().hex(), "".join("1" if z else "0" for z in e) if e is not None else "-")
