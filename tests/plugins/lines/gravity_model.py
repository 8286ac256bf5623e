# Reference model of the spring-mass trails in single precision: commands on stdin, one per line,
# floats as 8 hex digits of their bits; answers on stdout in the same notation.
#   lines N m0 .. m(N-1)                 fresh simulation of N lines with these masses
#   clock time_acc step_time             sets both clocks
#   kick vx vy vz                        sets the speed of line 0
#   update dt x y z friction rate        -> u time_acc step_time offset steps
#   reset x y z                          every sample of every line becomes the point
#   history                              -> h and every sample of every line, x y z
#   ribbon length width                  -> r count length, then one "p" line per drawn pair
#   mesh length width m0..m15 ux uy uz vc -> m count length, "v" lines, "f" lines, e vc fc
import struct
import sys

import numpy as np

f32 = np.float32
N_HIST = 1024


def fh(h):
    return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]


def hx(v):
    return '%08x' % struct.unpack('<I', struct.pack('<f', float(f32(v))))[0]


class Sim:
    def __init__(self, masses):
        self.n = len(masses)
        self.mass = np.array(masses, dtype=f32)
        self.pos = np.zeros((self.n, 3), dtype=f32)
        self.speed = np.zeros((self.n, 3), dtype=f32)
        self.hist = None
        self.first = True
        self.time_acc = f32(0)
        self.step_time = f32(0)
        self.offset = 0

    def update(self, dt, x, y, z, friction, rate):
        if self.hist is None:
            self.hist = np.zeros((self.n, N_HIST, 3), dtype=f32)
        d = abs(f32(dt))
        if not d <= f32(0.16667):
            d = f32(0.16667)
        self.time_acc = f32(self.time_acc + d)
        if self.first:
            steps = N_HIST
            if rate > f32(0):
                self.step_time = f32(self.step_time + f32(N_HIST) / rate)
        else:
            if not rate > f32(0):
                return 0
            due = f32((self.time_acc - self.step_time) * rate)
            if due >= f32(N_HIST):
                steps = N_HIST
                self.step_time = self.time_acc
            else:
                steps = int(due) if due > f32(-2147483648.0) else 0
                self.step_time = f32(self.step_time + f32(steps) / rate)
            if steps < 1:
                return steps
        center = np.array([x, y, z], dtype=f32)
        mfric = f32(f32(0.07) * friction)
        k = (f32(0.08) / self.mass).astype(f32)[:, None]
        damp = f32(f32(1) - mfric * f32(0.08))
        for _ in range(steps):
            self.speed = ((self.speed + (center[None, :] - self.pos) * k) * damp).astype(f32)
            self.pos = (self.pos + self.speed * f32(0.08)).astype(f32)
            self.hist[:, self.offset, :] = self.pos
            self.offset = (self.offset + 1) % N_HIST
        if self.first:
            self.offset = 0
            self.first = False
        return steps


def unit(v):
    d = f32(f32(v[..., 0] * v[..., 0] + v[..., 1] * v[..., 1]) + v[..., 2] * v[..., 2]) if v.ndim == 1 else \
        ((v[..., 0] * v[..., 0] + v[..., 1] * v[..., 1]) + v[..., 2] * v[..., 2]).astype(f32)
    r = (f32(1) / np.sqrt(d)).astype(f32)
    return (v * r[..., None]).astype(f32) if v.ndim > 1 else (v * r).astype(f32)


def cross(a, b):
    return np.stack([a[..., 1] * b[..., 2] - a[..., 2] * b[..., 1],
                     a[..., 2] * b[..., 0] - a[..., 0] * b[..., 2],
                     a[..., 0] * b[..., 1] - a[..., 1] * b[..., 0]], axis=-1).astype(f32)


def norm(v):
    return np.sqrt(((v[..., 0] * v[..., 0] + v[..., 1] * v[..., 1]) + v[..., 2] * v[..., 2]).astype(f32))


def samples(length):
    if not length <= f32(1):
        return N_HIST, f32(1)
    if length < f32(0.01):
        return 10, f32(0.01)
    return int(f32(length * f32(N_HIST))), length


def pairs(sim, count, threshold, reference, width):
    # (i, a, b) of every drawn pair; reference None: the sample itself (drawing).
    h = sim.hist[0]
    start = sim.offset - count
    if start < 0:
        start += N_HIST
    newest = (sim.offset + N_HIST - 1) % N_HIST
    ks = (start + np.arange(count)) % N_HIST
    p = h[ks]
    succ = h[(ks + 1) % N_HIST]
    pred = h[(ks + N_HIST - 1) % N_HIST]
    d = np.where((ks == newest)[:, None], (p - pred).astype(f32), (succ - p).astype(f32)).astype(f32)
    ref = p if reference is None else np.broadcast_to(reference, p.shape).astype(f32)
    c = cross(ref, d)
    cn = ((c[:, 0] * c[:, 0] + c[:, 1] * c[:, 1]) + c[:, 2] * c[:, 2]).astype(f32)
    with np.errstate(all='ignore'):
        o = (unit(c) * f32(f32(0.1) * width)).astype(f32)
        a = (p + f32(1.5) * o).astype(f32)
        b = (p - f32(0.5) * o).astype(f32)
    keep = (norm(d) > f32(threshold)) & (cn > 0) & np.isfinite(cn) & np.all(np.isfinite(o), axis=1)
    return [(i, a[i], b[i]) for i in range(count) if keep[i]]


def main():
    sim = None
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        cmd, a = w[0], w[1:]
        if cmd == 'lines':
            sim = Sim([fh(x) for x in a[1:1 + int(a[0])]])
        elif cmd == 'kick':
            sim.speed[0, :] = np.array([fh(x) for x in a], dtype=f32)
        elif cmd == 'clock':
            sim.time_acc, sim.step_time = f32(fh(a[0])), f32(fh(a[1]))
        elif cmd == 'update':
            v = [f32(fh(x)) for x in a]
            steps = sim.update(*v)
            out.append('u %s %s %d %d' % (hx(sim.time_acc), hx(sim.step_time), sim.offset, steps))
        elif cmd == 'reset':
            if sim.hist is not None:
                sim.hist[:, :, :] = np.array([fh(x) for x in a], dtype=f32)
        elif cmd == 'history':
            out.append('h ' + ' '.join(hx(x) for x in sim.hist.reshape(-1)))
        elif cmd == 'ribbon':
            length, width = f32(fh(a[0])), f32(fh(a[1]))
            count, length = samples(length)
            out.append('r %d %s' % (count, hx(length)))
            with np.errstate(all='ignore'):
                for i, pa, pb in pairs(sim, count, 0.000001, None, width):
                    na, nb = unit(pa), unit(pb)
                    v = f32(f32(i) / f32(count))
                    out.append('p %d ' % i + ' '.join(hx(x) for x in list(pa) + list(pb) + list(na) + list(nb) + [v]))
        elif cmd == 'mesh':
            length, width = f32(fh(a[0])), f32(fh(a[1]))
            m = [f32(fh(x)) for x in a[2:18]]
            u = [f32(fh(x)) for x in a[18:21]]
            vc = int(a[21])
            count, length = samples(length)
            out.append('m %d %s' % (count, hx(length)))
            t = np.array([f32(f32(f32(m[0] * u[0] + m[4] * u[1]) + m[8] * u[2]) + m[12]),
                          f32(f32(f32(m[1] * u[0] + m[5] * u[1]) + m[9] * u[2]) + m[13]),
                          f32(f32(f32(m[2] * u[0] + m[6] * u[1]) + m[10] * u[2]) + m[14])], dtype=f32)
            step = f32(f32(1) / f32(count))
            vs = [f32(0)]
            for _ in range(count):
                vs.append(f32(vs[-1] + step))
            faces = []
            fc = 0
            written = 0
            with np.errstate(all='ignore'):
                for i, pa, pb in pairs(sim, count, 0.0001, t, width):
                    na, nb = unit(pa), unit(pb)
                    out.append('v ' + ' '.join(hx(x) for x in list(pa) + list(na) + [0, vs[i]]))
                    out.append('v ' + ' '.join(hx(x) for x in list(pb) + list(nb) + [1, vs[i]]))
                    c = vc
                    vc += 2
                    written += 1
                    if written >= 4:
                        faces.append('f %d %d %d' % (c, c - 1, c + 1))
                        faces.append('f %d %d %d' % (c - 2, c - 1, c))
                        fc += 2
            out.extend(faces)
            out.append('e %d %d' % (vc, fc))
    sys.stdout.write('\n'.join(out) + '\n')


main()
