# Reference model of the oscillator's waveforms in single precision, written from the waveform
# rules: remainders in double with fmod's sign, the sine argument in float, halves of square
# going up. Input: cases of "C osc_type amp ofs phase freq drive_type time_source", each
# followed by frames "F real_total real_delta total delta drive" (floats as 8 hex digits of
# their bits). Output: one line a frame, the output's bits, or "-" when nothing is written.
import math
import struct
import sys

import numpy as np

f32 = np.float32


def h2f(h):
    return f32(struct.unpack("<f", struct.pack("<I", int(h, 16)))[0])


def f2h(f):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(f)))[0]


def nearest(r):
    return math.copysign(math.floor(abs(r) + 0.5), r)


state = None
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "C":
        osc_type, drive_type, source = int(w[1]), int(w[6]), int(w[7])
        amp, ofs, phase, freq = (h2f(x) for x in w[2:6])
        t = f32(0.0)
        continue
    rt, rd, st, sd, drive = (h2f(x) for x in w[1:6])
    total, delta = (rt, rd) if source == 0 else (st, sd)
    if drive_type == 0:
        t = f32(total * freq)
    elif drive_type == 1:
        t = f32(0.0) if f32(total + delta) == 0.0 else f32(t + f32(freq * delta))
    elif drive_type == 2:
        t = drive
    x = f32(phase + t)
    xd = float(x)
    if osc_type == 1:
        s = f32(math.sin(float(f32(x * f32(3.1415927)))))
        v = f32(f32(s * amp) + ofs)
    elif osc_type == 2:
        v = f32(f32(f32(f32(math.fmod(xd, 1.0)) - f32(0.5)) * amp) + ofs)
    elif osc_type == 3:
        v = f32(f32(f32(f32(nearest(math.fmod(xd, 1.0))) - f32(0.5)) * amp) + ofs)
    elif osc_type == 4:
        v = f32(f32(f32(1.0 - 2.0 * abs(1.0 - math.fmod(xd, 2.0))) * amp) + ofs)
    elif osc_type == 5:
        if not amp > 0.0:
            v = ofs
        else:
            r = math.fmod(xd, math.sqrt(float(amp)))
            v = f32(f32(f32(r * r) * amp) + ofs)
    else:
        print("-")
        continue
    print(f2h(v))
