"""Independent reference cases for the foundation tests, written one per line.

    reference_cases.py base64 <seed> <count>   ->  <hex of bytes> <base64 text>
    reference_cases.py float <seed> <count>    ->  <hex of float32 bits> <decimals> <"%.<d>f" text>
    reference_cases.py int <seed> <count>      ->  <value> <"%d" text>
"""
import base64
import random
import struct
import sys


def floats(rng, count):
    special = [0.0, -0.0, 1.5, 0.1, 3.14159, 1.75, 2.5, -2.5, 0.5, 1e-7, 123456789.0,
               3.4028234663852886e38, -3.4028234663852886e38, 1.401298464324817e-45,
               float("inf"), float("-inf")]
    for x in special:
        yield struct.unpack("<f", struct.pack("<f", x))[0]
    for _ in range(count):
        kind = rng.randrange(3)
        if kind == 0:  # any finite float32
            while True:
                bits = rng.getrandbits(32)
                x = struct.unpack("<f", struct.pack("<I", bits))[0]
                if x == x and abs(x) != float("inf"):
                    break
        elif kind == 1:  # everyday magnitudes
            x = rng.uniform(-1000, 1000)
        else:  # values near rounding ties at few decimals
            x = rng.randrange(-100000, 100000) / 1000.0 + 0.0005
        yield struct.unpack("<f", struct.pack("<f", x))[0]


def main():
    mode, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    out = sys.stdout
    if mode == "base64":
        for i in range(count):
            n = rng.randrange(0, 48) if i else 0
            low = 0 if rng.randrange(4) == 0 else 1  # some inputs hold 0 bytes
            data = bytes(rng.randrange(low, 256) for _ in range(n))
            if data.endswith(b"\0"):
                data = data[:-1] + b"\1"  # a final 0 cannot be told from a terminator
            out.write("%s %s\n" % (data.hex() or "-", base64.b64encode(data).decode() or "-"))
    elif mode == "float":
        for x in floats(rng, count):
            bits = struct.unpack("<I", struct.pack("<f", x))[0]
            d = 6 if rng.randrange(3) == 0 else rng.choice([0, 1, 2, 3, rng.randrange(0, 215)])
            out.write("%08x %d %s\n" % (bits, d, "%.*f" % (d, x)))
    elif mode == "int":
        for v in [0, 1, -1, 2147483647, -2147483648]:
            out.write("%d %s\n" % (v, "%d" % v))
        for _ in range(count):
            v = rng.randrange(-2**31, 2**31) >> rng.randrange(0, 31)
            out.write("%d %s\n" % (v, "%d" % v))
    else:
        sys.exit("unknown mode " + mode)


main()
