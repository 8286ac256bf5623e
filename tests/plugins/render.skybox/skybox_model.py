# Reference model of the sky box's face sampling, written from the sampling rules: float32 where
# the rules compute in single precision, float64 where in double; the reciprocal square roots are
# exact here (the module's estimate differs by a unit or so, hence the tolerance of the tests).
#   skybox_model.py <source.raw> <width> <height> <bytes per pixel 3|4> <faces.raw>
# source.raw: rows top first; faces.raw: the six 512 x 512 faces, 4 bytes a pixel, face after face,
# then one byte a pixel, 1 where a sampling coordinate lies within 0.002 of a whole number: there
# the float32 fraction of coordinate + 10000 and the floor of the coordinate can disagree, so a
# last-bit difference of the estimate can pick the neighbouring texel (the tests skip those pixels).
import sys
import numpy as np

f32 = np.float32
src_path, w, h, bpp, out_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
raw = np.fromfile(src_path, dtype=np.uint8).reshape(h, w, bpp)
if bpp == 3:  # widened to 4 bytes, alpha 255
    raw = np.concatenate([raw, np.full((h, w, 1), 255, np.uint8)], axis=2)
src = raw.astype(f32)

k = f32(0.0019569471)
i = np.arange(512, dtype=f32)
s1 = (i * k - f32(0.5)) * f32(2)
s = np.broadcast_to(s1[None, :], (512, 512))  # [j, i]
r = np.broadcast_to(s1[:, None], (512, 512))
one = np.ones((512, 512), f32)

def direction(face):
    return [(one, s, r), (-s, one, r), (-one, -s, r), (s, -one, r), (s, -r, -one), (s, r, one)][face]

faces, edges = [], []
for face in range(6):
    x, y, z = direction(face)
    l = f32(1) / np.sqrt(x * x + y * y + z * z)
    theta = np.arccos(np.clip(-z * l, f32(-1), f32(1)).astype(np.float64))
    sy = f32(h) * (theta / np.pi).astype(f32)
    yl, xl = y * l, x * l
    rl = f32(1) / np.sqrt(yl * yl + xl * xl)
    phi = np.arctan2((yl * rl).astype(np.float64), (xl * rl).astype(np.float64))
    sx = (f32(w) * f32(0.5)) * (phi / np.pi).astype(f32)
    y0 = np.floor(sy).astype(np.int64)
    x0 = np.floor(sx).astype(np.int64)
    ya, yb = y0 % h, (y0 + 1) % h
    xa, xb = x0 % w, (x0 + 1) % w
    fx = ((sx + f32(10000)) - np.trunc(sx + f32(10000))).astype(f32)[..., None]
    fy = ((sy + f32(10000)) - np.trunc(sy + f32(10000))).astype(f32)[..., None]
    a, b, c, d = src[ya, xa], src[ya, xb], src[yb, xa], src[yb, xb]
    v = (a * (f32(1) - fx) + b * fx) * (f32(1) - fy) + (c * (f32(1) - fx) + d * fx) * fy
    faces.append(v.astype(np.int64).astype(np.uint8))
    near = lambda c: np.abs(c.astype(np.float64) - np.round(c.astype(np.float64))) < 0.002
    edges.append((near(sx) | near(sy)).astype(np.uint8))
with open(out_path, "wb") as f:
    np.stack(faces).tofile(f)
    np.stack(edges).tofile(f)
