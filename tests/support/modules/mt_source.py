# The draws of a generator seeded with 1 (or the seed given), taken as the modules take them:
# numpy's legacy MT19937 gives the raw outputs in order; a module uses each block of 624 from the
# last word to the first.
import numpy as np

f32 = np.float32
ONE_BELOW = np.nextafter(f32(1), f32(0))


class source:
    def __init__(self, seed=1):
        self.rs = np.random.RandomState(seed & 0xFFFFFFFF)
        self.block = []

    def raw(self):
        if not self.block:
            self.block = [int(y) for y in self.rs.randint(0, 2**32, size=624, dtype=np.uint64)]
        return self.block.pop()  # the last word of the block first

    def uniform(self):
        return unit(self.raw())


def unit(word):
    # The product in double, then float; the few that would round up to 1 stay below it.
    r = f32(word * 2.0**-32)
    return r if r < f32(1) else ONE_BELOW


def hexf(x):
    return "%08x" % int(np.array([x], dtype=np.float32).view(np.uint32)[0])
