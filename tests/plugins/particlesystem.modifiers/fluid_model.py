# The fluid modifier's velocity field in float32, over frames of actor positions read from stdin
# (one "x y" pair a line). Prints, after each frame, "frame" and the u and v grids (1764 floats
# each, element i + 42 j) as hex bits on one line each.
#
# The in-place relaxation sweeps run i outer, j inner: cell (i, j) sees the new values of
# (i - 1, j) and (i, j - 1) and the old ones of (i + 1, j) and (i, j + 1). Sweeping anti-diagonals
# i + j = d in increasing d gives every cell exactly the same operands, a diagonal at a time.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import f32, hexf

N = 40
W = N + 2
dt = f32(0.01)
visc = f32(0.001)
force = f32(20.8)


def IX(i, j):
    return i + W * j


diagonals = []
for d in range(2, 2 * N + 1):
    cells = [(i, d - i) for i in range(1, N + 1) if 1 <= d - i <= N]
    i = np.array([c[0] for c in cells])
    j = np.array([c[1] for c in cells])
    diagonals.append((IX(i, j), IX(i - 1, j), IX(i + 1, j), IX(i, j - 1), IX(i, j + 1)))
ii, jj = np.meshgrid(np.arange(1, N + 1), np.arange(1, N + 1), indexing="ij")
ii = ii.ravel()
jj = jj.ravel()
C, L, R, D, U = IX(ii, jj), IX(ii - 1, jj), IX(ii + 1, jj), IX(ii, jj - 1), IX(ii, jj + 1)
k = np.arange(1, N + 1)


def set_bnd(b, x):
    x[IX(0, k)] = -x[IX(1, k)] if b == 1 else x[IX(1, k)]
    x[IX(N + 1, k)] = -x[IX(N, k)] if b == 1 else x[IX(N, k)]
    x[IX(k, 0)] = -x[IX(k, 1)] if b == 2 else x[IX(k, 1)]
    x[IX(k, N + 1)] = -x[IX(k, N)] if b == 2 else x[IX(k, N)]
    h = f32(0.5)
    x[IX(0, 0)] = h * (x[IX(1, 0)] + x[IX(0, 1)])
    x[IX(0, N + 1)] = h * (x[IX(1, N + 1)] + x[IX(0, N)])
    x[IX(N + 1, 0)] = h * (x[IX(N, 0)] + x[IX(N + 1, 1)])
    x[IX(N + 1, N + 1)] = h * (x[IX(N, N + 1)] + x[IX(N + 1, N)])


def diffuse(b, x, x0):
    a = dt * visc * f32(N) * f32(N)
    c = f32(1) / (f32(1) + f32(4) * a)
    for _ in range(20):
        for c_, l, r, d, u in diagonals:
            x[c_] = ((x[l] + x[r] + x[d] + x[u]) * a + x0[c_]) * c
        set_bnd(b, x)


def advect(b, d, d0, u, v):
    dt0 = dt * f32(N)
    x = ii.astype(np.float32) - dt0 * u[C]
    y = jj.astype(np.float32) - dt0 * v[C]
    low, high = f32(0.5), f32(N) + f32(0.5)
    x = np.minimum(np.maximum(x, low), high)
    y = np.minimum(np.maximum(y, low), high)
    i0 = x.astype(np.int64)
    j0 = y.astype(np.int64)
    i1 = i0 + 1
    j1 = j0 + 1
    s1 = x - i0.astype(np.float32)
    s0 = f32(1) - s1
    t1 = y - j0.astype(np.float32)
    t0 = f32(1) - t1
    d[C] = s0 * (t0 * d0[IX(i0, j0)] + t1 * d0[IX(i0, j1)]) + s1 * (t0 * d0[IX(i1, j0)] + t1 * d0[IX(i1, j1)])
    set_bnd(b, d)


def project(u, v, p, div):
    h = f32(1) / f32(N)
    div[C] = h * f32(-0.5) * (u[R] - u[L] + v[U] - v[D])
    p[C] = f32(0)
    set_bnd(0, div)
    set_bnd(0, p)
    for _ in range(20):
        for c_, l, r, d, u_ in diagonals:
            p[c_] = (div[c_] + p[l] + p[r] + p[d] + p[u_]) * f32(0.25)
        set_bnd(0, p)
    half_n = f32(0.5) * f32(N)
    u[C] = u[C] - half_n * (p[R] - p[L])
    v[C] = v[C] - half_n * (p[U] - p[D])
    set_bnd(1, u)
    set_bnd(2, v)


def vel_step(u, v, u0, v0):
    u += dt * u0
    v += dt * v0
    diffuse(1, u0, u)
    diffuse(2, v0, v)
    project(u0, v0, u, v)
    advect(1, u, u0, u0, v0)
    advect(2, v, v0, u0, v0)
    project(u, v, u0, v0)


u = np.zeros(W * W, dtype=np.float32)
v = np.zeros(W * W, dtype=np.float32)
u0 = np.zeros(W * W, dtype=np.float32)
v0 = np.zeros(W * W, dtype=np.float32)
px, py = f32(0), f32(0)
for line in sys.stdin:
    if not line.strip():
        continue
    ax, ay = [f32(float(t)) for t in line.split()]
    u0[:] = 0
    v0[:] = 0
    fi = ax * f32(N) + f32(1)
    fj = ay * f32(N) + f32(1)
    if fi >= 1 and fi < N + 1 and fj >= 1 and fj < N + 1:
        i, j = int(fi), int(fj)
        dx, dy = ax - px, ay - py
        if dx != 0 or dy != 0:
            u[IX(i, j)] = force * dx
            v[IX(i, j)] = dy * force
        px, py = ax, ay
        vel_step(u, v, u0, v0)
    print("frame")
    print(" ".join(hexf(x) for x in u))
    print(" ".join(hexf(x) for x in v))
