#!/usr/bin/python3
"""Independent reader and writer of the "ZELz" archive container, built only on struct and
Python's lzma module (the same liblzma, but none of the project's code).

  archive_ref.py parse ARCHIVE [--dump DIR]
      Checks the layout strictly and prints one line per record:
        entry INDEX OFFSET L N P FLAG PROPS DICT SIZE NAMEHEX
      then "end RECORDS TRAILING". With --dump the decoded data of record i goes to DIR/i.bin.
      Exits 1 with "error: ..." on anything malformed.
  archive_ref.py write ARCHIVE [--flag 0|1] [--unknown-size] [--preset N] NAME=FILE ...
      Writes an archive whose payloads come from Python's lzma with an end marker.
      --flag 1 runs the x86 converter (raw filter chain X86 + LZMA1). --unknown-size leaves the
      size field at all ones, as the plain ".lzma" writer does (a payload the project must refuse).
      --preset N picks the encoder preset (default 6; 0 is fast, for large test fixtures).
      NAME=FILE takes the bytes of FILE; NAME=@TEXT takes TEXT itself.
"""
import lzma
import os
import struct
import sys

DICT = 2 * 1024 * 1024
LZMA1 = {"id": lzma.FILTER_LZMA1, "dict_size": DICT, "lc": 3, "lp": 0, "pb": 2}
PRESET = 6


def undo_x86(converted):
    # Let liblzma's own x86 decoder undo the converter: wrap the bytes in a raw LZMA1 stream and
    # decode it through the chain X86 + LZMA1.
    raw = lzma.compress(converted, format=lzma.FORMAT_RAW, filters=[LZMA1])
    return lzma.decompress(raw, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_X86}, LZMA1])


def decode_payload(p):
    if len(p) < 14:
        raise ValueError("payload shorter than 14 bytes")
    flag = p[0]
    if flag not in (0, 1):
        raise ValueError("filter flag %d" % flag)
    size = struct.unpack("<Q", p[6:14])[0]
    if size == 0:
        return flag, b""
    data = lzma.decompress(p[1:], format=lzma.FORMAT_ALONE)
    if len(data) != size:
        raise ValueError("size field %d but stream gives %d" % (size, len(data)))
    if flag == 1:
        data = undo_x86(data)
    return flag, data


def parse(path, dump):
    b = open(path, "rb").read()
    if b[:4] != b"ZELz":
        raise ValueError("bad tag")
    off = 4
    i = 0
    while len(b) - off >= 4:
        (L,) = struct.unpack("<I", b[off:off + 4])
        z = b.find(b"\0", off + 4)
        if z < 0:
            raise ValueError("name runs past the end")
        name = b[off + 4:z]
        N = len(name)
        P = L - (N + 1)
        if P < 14:
            raise ValueError("record %d: L=%d too small for name of %d bytes" % (i, L, N))
        start = z + 1
        if start + P > len(b):
            raise ValueError("record %d: payload past the end" % i)
        payload = b[start:start + P]
        flag, data = decode_payload(payload)
        size = struct.unpack("<Q", payload[6:14])[0]
        props = payload[1]
        dictsize = struct.unpack("<I", payload[2:6])[0]
        print("entry %d %d %d %d %d %d %d %d %d %s" % (i, off, L, N, P, flag, props, dictsize, size, name.hex() or "-"))
        if dump:
            with open(os.path.join(dump, "%d.bin" % i), "wb") as f:
                f.write(data)
        off = start + P
        i += 1
    print("end %d %d" % (i, len(b) - off))


def encode(data, flag, unknown_size):
    lzma1 = dict(LZMA1, preset=PRESET)
    if flag == 1:
        stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_X86}, lzma1])
        props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", DICT)
    else:
        alone = lzma.compress(data, format=lzma.FORMAT_ALONE, filters=[lzma1])
        props, stream = alone[:5], alone[13:]
    size = 0xFFFFFFFFFFFFFFFF if unknown_size else len(data)
    return bytes([flag]) + props + struct.pack("<Q", size) + stream


def write(path, args):
    global PRESET
    flag = 0
    unknown = False
    items = []
    it = iter(args)
    for a in it:
        if a == "--flag":
            flag = int(next(it))
        elif a == "--unknown-size":
            unknown = True
        elif a == "--preset":
            PRESET = int(next(it))
        else:
            name, _, src = a.partition("=")
            data = src[1:].encode() if src.startswith("@") else open(src, "rb").read()
            items.append((name.encode(), data))
    out = bytearray(b"ZELz")
    for name, data in items:
        p = encode(data, flag, unknown)
        out += struct.pack("<I", len(name) + 1 + len(p)) + name + b"\0" + p
    with open(path, "wb") as f:
        f.write(out)


def main():
    try:
        if sys.argv[1] == "parse":
            dump = sys.argv[sys.argv.index("--dump") + 1] if "--dump" in sys.argv else None
            parse(sys.argv[2], dump)
        elif sys.argv[1] == "write":
            write(sys.argv[2], sys.argv[3:])
        else:
            raise ValueError("unknown command")
    except (ValueError, lzma.LZMAError) as e:
        print("error: %s" % e)
        sys.exit(1)


main()
