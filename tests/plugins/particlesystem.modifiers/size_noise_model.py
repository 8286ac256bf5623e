# Size noise over frames: stdin holds the strength, the size type (0 multiply, 1 add), then one
# particle count a line. Particle j has orig_size 0.5 + j / 64. Prints each frame's sizes as hex
# bits on one line, and last the pool's values.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "modules"))
from mt_source import f32, hexf, source

words = sys.stdin.read().split()
strength = f32(float(words[0]))
add = int(words[1]) == 1
counts = [int(w) for w in words[2:]]
rng = source()
pool = []
for count in counts:
    if count == 0:
        print("-")
        continue
    while len(pool) < 2 * count:
        pool.append(rng.uniform())
    cursor = rng.raw() % count
    sizes = []
    for j in range(count):
        orig = f32(0.5) + f32(j) / f32(64)
        factor = pool[cursor + j]
        sizes.append(strength * factor + orig if add else orig * factor * strength)
    print(" ".join(hexf(s) for s in sizes))
print(" ".join(hexf(p) for p in pool))
