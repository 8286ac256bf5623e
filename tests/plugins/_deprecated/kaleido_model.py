# Reference model of the kaleidoscope disc: six rings, sixteen sectors, four by four steps per
# cell, two triangles per step, in numpy float32 arithmetic. Input: h as the 8 hex digits of its
# float bits. Output: one line "s t x y z" (decimal, 9 significant digits) per corner.
import struct
import sys

import numpy as np

np.seterr(all="ignore")
f32 = np.float32

h = f32(struct.unpack("<f", struct.pack("<I", int(sys.stdin.read().split()[0], 16)))[0])
pi = f32(np.pi)
out = []
for i in range(6):
    r0 = f32(i) / f32(6)
    r1 = f32(i + 1) / f32(6)
    for k in range(16):
        a0 = f32(k) * pi / f32(8)
        a1 = f32(k + 1) * pi / f32(8)

        def corner(f, g):
            rho = (f32(1) - f) * r0 + f * r1
            theta = (f32(1) - g) * a0 + g * a1
            x = rho * np.cos(theta)
            y = rho * np.sin(theta)
            z = h * np.sqrt(np.abs(f32(1) - (x * x + y * y)))
            s = f32(1) - f if i % 2 == 0 else f
            t = f32(1) - g if k % 2 == 0 else g
            out.append("%.9g %.9g %.9g %.9g %.9g" % (s, t, x, y, z))

        for gi in range(4):
            g, g1 = f32(gi) * f32(0.25), f32(gi + 1) * f32(0.25)
            for fi in range(4):
                f, f1 = f32(fi) * f32(0.25), f32(fi + 1) * f32(0.25)
                corner(f, g)
                corner(f1, g)
                corner(f1, g1)
                corner(f1, g1)
                corner(f, g1)
                corner(f, g)
sys.stdout.write("\n".join(out) + "\n")
