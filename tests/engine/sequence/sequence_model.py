"""Float32 reference model of the keyframe sequence, written independently of the C++ code.

Reads cases from stdin and writes, for every step of every case, the result and the playback
state as float32 bit patterns (hex), then the case's text form:

  input:   case <rows> <steps>
           row <value> <delay> <kind> <h1x> <h1y> <h2x> <h2y>     (floats as 8 hex digits)
           step <s>
  output:  r <result> <time> <cur_row> <time_in_row> <segment_length> <at_end>
           text <text form>

Arithmetic is numpy float32 scalars throughout; cos in single precision is the C library's
cosf (through ctypes), so that the comparison can be exact.
"""
import base64
import ctypes
import struct
import sys

import numpy as np

F = np.float32
_libm = ctypes.CDLL("libm.so.6")
_libm.cosf.restype = ctypes.c_float
_libm.cosf.argtypes = [ctypes.c_float]


def cosf(x):
    return F(_libm.cosf(float(x)))


def from_hex(h):
    return F(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def to_hex(f):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(F(f))))[0]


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


class Sequence:
    def __init__(self, rows):
        self.rows = rows  # list of (value, delay, kind, h1x, h1y, h2x, h2y)
        self.time = F(0)
        self.cur_value = F(0)
        self.seg_len = F(0)
        self.kind = 0
        self.cur_row = 0
        self.next_value = F(0)
        self.tir = F(0)
        self.at_end = False

    def load(self, r):
        rows = self.rows
        last = len(rows) - 1
        self.cur_value = rows[r][0]
        self.seg_len = rows[r][1]
        self.kind = rows[r][2]
        if r < last:
            self.next_value = rows[r + 1][0]
            self.at_end = False
        else:
            self.next_value = rows[r][0]
            self.seg_len = F(-1.0)
            self.at_end = True

    def execute(self, step):
        rows = self.rows
        n = len(rows)
        if n == 0:
            return F(0)
        if n == 1:
            self.time = self.time + step
            return rows[0][0]
        last = n - 1
        if self.time == F(0):
            self.cur_value = rows[0][0]
            self.seg_len = rows[0][1]
            self.kind = rows[0][2]
            self.next_value = rows[1][0]
            self.at_end = False
        self.time = self.time + step
        self.tir = self.tir + step
        if step < F(0):
            while self.tir < F(0):
                self.cur_row -= 1
                if self.cur_row < 0:
                    self.cur_row = 0
                    self.tir = F(0)
                    break
                self.tir = self.tir + rows[self.cur_row][1]
            self.load(self.cur_row)
        else:
            while (not self.at_end) and self.tir > self.seg_len:
                if self.cur_row >= last:
                    self.load(last)
                    break
                self.tir = self.tir - rows[self.cur_row][1]
                self.cur_row += 1
                self.seg_len = rows[self.cur_row][1]
                self.cur_value = self.next_value
                if self.cur_row < last:
                    self.next_value = rows[self.cur_row + 1][0]
                else:
                    self.seg_len = F(-1.0)
                    self.at_end = True
            self.kind = rows[self.cur_row][2]
        f = self.tir / self.seg_len
        k = self.kind
        if k == 0:
            return self.cur_value if float(f) < 0.99 else self.next_value
        if k == 1:
            if self.seg_len == F(0):
                return (self.next_value - self.cur_value) + self.cur_value
            return (self.next_value - self.cur_value) * f + self.cur_value
        if k == 2:
            c = cosf(f * F(3.1415927))
            m = F(0.5) * (F(1) - c)
            return self.next_value * m + self.cur_value * (F(1) - m)
        if k == 4:
            row = rows[self.cur_row]
            return bezier(F(0), self.cur_value, row[3], self.cur_value + row[4], row[5],
                          self.next_value + row[6], F(1), self.next_value, f)
        return F(0)

    def text(self):
        out = []
        for (v, d, k, h1x, h1y, h2x, h2y) in self.rows:
            vt = "%f" % float(v)
            if k == 4:
                vt += ":%f,%f:%f,%f" % (float(h1x), float(h1y), float(h2x), float(h2y))
            out.append("%f;%f;%s" % (float(d), float(F(k)), base64.b64encode(vt.encode()).decode()))
        return "|".join(out)


def main():
    np.seterr(all="ignore")
    lines = sys.stdin.read().split("\n")
    i = 0
    out = []
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words or words[0] != "case":
            continue
        nrows, nsteps = int(words[1]), int(words[2])
        rows = []
        for _ in range(nrows):
            w = lines[i].split()
            i += 1
            rows.append((from_hex(w[1]), from_hex(w[2]), int(w[3]), from_hex(w[4]), from_hex(w[5]),
                         from_hex(w[6]), from_hex(w[7])))
        seq = Sequence(rows)
        for _ in range(nsteps):
            s = from_hex(lines[i].split()[1])
            i += 1
            r = seq.execute(s)
            out.append("r %s %s %d %s %s %d" % (to_hex(r), to_hex(seq.time), seq.cur_row,
                                                to_hex(seq.tir), to_hex(seq.seg_len),
                                                1 if seq.at_end else 0))
        out.append("text " + seq.text())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
