# Reference model of the playback mixer: the samples' read rules (the read point 64 frames ahead,
# interpolation between the same channel's entries of adjacent frames, preview bursts) and the
# mix of all channels into clamped 16-bit stereo, with single-precision arithmetic where the
# mixer uses it.
#
# Input (text, one item a line):
#   case <name> <buffers> <slot count>
#   null                                                 (a removed channel)
#   sample <channels> <pitch> <gain> <position> <playing> <countdown> <last_left> <n> <n values>
# Output per case:
#   out <name> <2 x 64 x buffers values>
#   state <position> <countdown> <last_left>             (one line a sample slot, repr doubles)
import math
import sys

import numpy as np

f32 = np.float32
FULL = f32(32767.0)
ONE_OVER = f32(1.0) / f32(32767.0)
LEAD = 64
BUFFER = 64
PREVIEW = 16384.0


def round_away(x):
    a = abs(x)
    w = math.floor(a)
    r = w + 1 if a - w >= 0.5 else w
    return math.copysign(r, x)


class Sample:
    def __init__(self, w):
        self.ch = 2 if int(w[0]) >= 2 else 1
        self.pitch = float(w[1])
        self.gain = float(w[2])
        self.pos = float(w[3])
        self.playing = int(w[4])
        self.cd = float(w[5])
        self.last_left = int(w[6])
        n = int(w[7])
        self.data = [int(v) for v in w[8:8 + n]]
        self.parked = False

    def active(self):
        return self.playing != 0 or self.cd > -1.0

    def interp(self, side, at):
        ch = self.ch
        frames = len(self.data) // ch
        if frames == 0:
            return 0
        f = max(0.0, at + LEAD * ch)
        fr = f / ch
        whole = math.floor(fr)
        frac = f32(fr - whole)
        last = frames - 1
        i0 = min(int(whole), last)
        i1 = min(i0 + 1, last)
        s = side if ch == 2 else 0
        s0 = f32(self.data[i0 * ch + s]) / FULL
        s1 = f32(self.data[i1 * ch + s]) / FULL
        v = ((f32(1.0) - frac) * s0 + s1 * frac) * FULL
        v = min(f32(32767.0), max(f32(-32768.0), v))
        return int(v)

    def left(self):
        used = len(self.data)
        if used == 0:
            return 0
        ch = self.ch
        if self.playing:
            p = self.pos + ch * self.pitch
            limit = float(used - LEAD * ch - 2)
            self.parked = not p >= 0.0 or p > limit
            if not p >= 0.0:
                self.pos = 0.0
                return 0
            if p > limit:
                self.pos = limit
                return 0
            self.pos = p
            v = self.interp(0, p)
            self.last_left = v
            return v
        if self.cd <= -1.0:
            return 0
        t = self.cd - 1.0
        self.cd = t
        idx = round_away(ch * (PREVIEW - t) + self.pos)
        if not (0.0 <= idx < used):
            return 0
        return self.data[int(idx)]

    def right(self):
        if len(self.data) == 0:
            return 0
        # Before the start and past the end both sides are silent.
        if self.parked and self.playing:
            return 0
        if self.ch == 1:
            return self.last_left
        if not self.playing:
            return 0
        return self.interp(1, self.pos)


def mixed(total, counted):
    if counted == 0:
        return 0
    total = min(f32(1.0), max(f32(-1.0), total))
    return int(round_away(float(total) * 32767.0))


def run_case(slots, buffers):
    out = []
    for _ in range(buffers * BUFFER):
        if len(slots) == 0:
            out += [0, 0]
            continue
        for side in (0, 1):
            total = f32(0.0)
            counted = 0
            for s in slots:
                if s is None or not s.active():
                    continue
                v = s.left() if side == 0 else s.right()
                total = f32(total + f32(f32(s.gain) * f32(f32(v) * ONE_OVER)))
                counted += 1
            out.append(mixed(total, counted))
    return out


def main():
    lines = sys.stdin.read().split("\n")
    i = 0
    result = []
    while i < len(lines):
        w = lines[i].split()
        i += 1
        if not w or w[0] != "case":
            continue
        name, buffers, count = w[1], int(w[2]), int(w[3])
        slots = []
        for _ in range(count):
            s = lines[i].split()
            i += 1
            slots.append(None if s[0] == "null" else Sample(s[1:]))
        out = run_case(slots, buffers)
        result.append("out " + name + " " + " ".join(str(v) for v in out))
        for s in slots:
            if s is not None:
                result.append("state %r %r %d" % (s.pos, s.cd, s.last_left))
    sys.stdout.write("\n".join(result) + "\n")


main()
