"""Reference model of parameter sequence playback (float and quaternion parameters), written
independently of the C++ code from the description of the algorithm.

Input (stdin), floats as 8 hex digits of their float32 bits:
  case <type 6|16> <rows> <steps> <v0> <v1> <v2> <v3>      initial shown value of the parameter
  row <delay> <kind> <value text, "-" for empty> <h1x> <h1y> <h2x> <h2y>
  step <step> <blend>
Output, one line per step:
  r <cur_row> <time_in_row> <v0> <v1> <v2> <v3>             the parameter's shown value after it

Single precision is numpy float32 throughout; the steps that the algorithm does in double
(cosine ease, slerp weights, normalisation root) use Python floats, as C doubles.
"""
import ctypes
import struct
import sys

import numpy as np

F = np.float32

# The C library's double functions (they give NaN where Python's math module would raise, and
# they are the functions the C++ code calls).
_libm = ctypes.CDLL("libm.so.6")
for _name in ("sin", "cos", "acos", "sqrt"):
    getattr(_libm, _name).restype = ctypes.c_double
    getattr(_libm, _name).argtypes = [ctypes.c_double]
sin, cos, acos, sqrt = _libm.sin, _libm.cos, _libm.acos, _libm.sqrt


def div(a, b):
    # C division of doubles: infinities and NaN instead of an exception.
    return float(np.float64(a) / np.float64(b))


def from_hex(h):
    return F(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def to_hex(f):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(F(f))))[0]


def num(text):
    # The generator writes plain decimal numbers; strtod of such a text is float(); the
    # narrowing to single precision rounds the double.
    return F(float(text)) if text else F(0)


def quat(text):
    parts = text.split(",")
    if len(parts) != 4:
        return [F(0), F(0), F(0), F(1)]
    return [num(p) for p in parts]


def normalize(q):
    x, y, z, w = q
    s = x * x + y * y
    s = s + z * z
    s = s + w * w
    k = F(div(1.0, sqrt(float(s))))
    return [x * k, y * k, z * k, w * k]


def slerp(a, b, t):
    c = a[0] * b[0] + a[1] * b[1]
    c = c + a[2] * b[2]
    c = c + a[3] * b[3]
    c = float(c)
    b = list(b)
    if c < 0.0:
        c = -c
        b = [-v for v in b]
    td = float(t)
    if c < 0.9999900000002526:
        om = acos(c)
        s = sin(om)
        k0 = div(sin((1.0 - td) * om), s)
        k1 = div(sin(td * om), s)
    else:
        k0 = 1.0 - td
        k1 = td
    return [F(np.float64(k0) * np.float64(a[i]) + np.float64(k1) * np.float64(b[i])) for i in range(4)]


def bezier(x0, y0, x1, y1, x2, y2, x3, y3, x):
    three, six, two = F(3), F(6), F(2)
    ax = three * x1 - x0 + x3 - three * x2
    bx = three * x0 - six * x1 + three * x2
    cx = three * (x1 - x0)
    dx = x0
    ay = three * y1 - y0 + y3 - three * y2
    by = three * y0 - six * y1 + three * y2
    cy = three * (y1 - y0)
    dy = y0
    t = F(x)
    for _ in range(6):
        t = t + (x - dx - ((ax * t + bx) * t + cx) * t) / ((three * ax * t + two * bx) * t + cx)
    return ((ay * t + by) * t + cy) * t + dy


class Player:
    def __init__(self, kind, rows, shown):
        self.type = kind
        self.rows = rows  # (delay, kind, text, h1x, h1y, h2x, h2y)
        self.shown = shown
        self.tir = F(0)
        self.row = 0
        self.cur = ""
        self.nxt = ""
        self.seg = F(0)
        self.seg_kind = 0

    def step(self, step, blend):
        rows = self.rows
        n = len(rows)
        if n == 0:
            return
        if n == 1:
            text = rows[0][2]
            if self.type == 6:
                self.shown[0] = num(text)
            else:
                for i, p in enumerate(text.split(",")[:4]):
                    self.shown[i] = num(p)
        if self.tir == F(0) and self.row == 0 and self.cur == "":
            self.cur = rows[0][2]
            self.seg = rows[0][0]
            self.seg_kind = rows[0][1]
            if n >= 2:
                self.nxt = rows[1][2]
            else:
                self.seg = F(-1)
        self.tir = self.tir + step
        if step < F(0):
            if self.tir < F(0) and self.row != 0:
                while True:
                    self.row -= 1
                    if self.row < 0:
                        self.row = 0
                        self.tir = F(0)
                        break
                    r = rows[self.row]
                    self.tir = self.tir + r[0]
                    self.cur, self.seg, self.seg_kind = r[2], r[0], r[1]
                    self.nxt = rows[self.row + 1][2]
                    if self.tir >= F(0):
                        break
        else:
            while self.seg != F(-1) and self.tir > self.seg:
                self.tir = self.tir - rows[self.row][0]
                self.row += 1
                r = rows[self.row]
                self.seg_kind, self.seg = r[1], r[0]
                self.cur = self.nxt
                if self.row < n - 1:
                    self.nxt = rows[self.row + 1][2]
                else:
                    self.seg = F(-1)
        if self.cur == "" or self.nxt == "":
            return
        f = self.tir / self.seg
        if self.type == 6:
            a, b = num(self.cur), num(self.nxt)
            k = self.seg_kind
            if k == 1:
                v = a + f * (b - a)
            elif k == 2:
                x = f * F(3.1415927)
                m = F((1.0 - cos(float(x))) * 0.5)
                v = a * (F(1) - m) + b * m
            elif k == 4:
                r = rows[self.row]
                v = bezier(F(0), a, r[3], a + r[4], r[5], b + r[6], F(1), b, f)
            else:
                v = a
            if blend < F(1):
                v = v * blend + (F(1) - blend) * self.shown[0]
            self.shown[0] = F(v)
        else:
            q0, q1 = quat(self.cur), quat(self.nxt)
            k = self.seg_kind
            if k == 0:
                r = normalize(q0)
            elif k == 1:
                r = slerp(normalize(q0), normalize(q1), f)
            elif k == 2:
                s = F(sin(float(np.float64(f) * 1.5707963267948966)))
                r = slerp(normalize(q0), normalize(q1), s)
            else:
                return
            self.shown = [F(v) for v in r]


def main():
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    i = 0
    out = []
    with np.errstate(all="ignore"):
        while i < len(lines):
            head = lines[i]
            assert head[0] == "case"
            kind, nrows, nsteps = int(head[1]), int(head[2]), int(head[3])
            shown = [from_hex(h) for h in head[4:8]]
            i += 1
            rows = []
            for _ in range(nrows):
                w = lines[i]
                i += 1
                text = "" if w[3] == "-" else w[3]
                rows.append((from_hex(w[1]), int(w[2]), text, from_hex(w[4]), from_hex(w[5]),
                             from_hex(w[6]), from_hex(w[7])))
            p = Player(kind, rows, shown)
            for _ in range(nsteps):
                w = lines[i]
                i += 1
                p.step(from_hex(w[1]), from_hex(w[2]))
                out.append("r %d %s %s" % (p.row, to_hex(p.tir), " ".join(to_hex(v) for v in p.shown)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
