# Prints the first n draws of a generator seeded with 1: raw word and float, one line each.
import sys

from mt_source import hexf, source, unit

n = int(sys.stdin.read().split()[0])
s = source()
for _ in range(n):
    r = s.raw()
    print(r, hexf(unit(r)))
