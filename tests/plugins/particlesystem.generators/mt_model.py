# Prints the first n draws of a generator seeded with 1: raw word and float, one line each.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import hexf, source, unit

n = int(sys.stdin.read().split()[0])
s = source()
for _ in range(n):
    r = s.raw()
    print(r, hexf(unit(r)))
