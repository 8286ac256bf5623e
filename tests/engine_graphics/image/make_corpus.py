#!/usr/bin/python3
"""Writes the image corpus of the reader tests into the folder given as the only argument.

PNG files are written here byte by byte (zlib and struct), so every colour type, bit depth,
filter type, interlacing and ancillary chunk can be chosen; the expected pixels come from an
independent decoder (PIL), with libpng's gamma formula applied on top where a file asks for
gamma correction. JPEG files come from cjpeg (and PIL for CMYK); their expected pixels from djpeg.

For every readable image NAME.EXT there is NAME.EXT.ref holding the expected rows: 8-bit RGB or
RGBA, top row first, the layout the readers deliver. Palette files also get NAME.EXT.pal with the
expected palette (3 bytes per entry).
"""

import io
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

OUT = sys.argv[1]
PNG_DIR = os.path.join(OUT, "png")
JPEG_DIR = os.path.join(OUT, "jpeg")
BAD_DIR = os.path.join(OUT, "bad")
ICONS = "/usr/share/icons/Adwaita"

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
rng = np.random.default_rng(20240611)


# ---------------------------------------------------------------------------------------------
# PNG writer

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """One scanline's samples (1-D ints) packed at the given bit depth, most significant first."""
    if depth == 16:
        return b"".join(struct.pack(">H", int(v)) for v in samples)
    if depth == 8:
        return bytes(int(v) for v in samples)
    per_byte = 8 // depth
    out = bytearray()
    for i in range(0, len(samples), per_byte):
        byte = 0
        group = list(samples[i:i + per_byte])
        group += [0] * (per_byte - len(group))
        for v in group:
            byte = (byte << depth) | int(v)
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, first_filter):
    """Filters each packed row with a filter type that changes from row to row."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = (first_filter + n) % 5
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - pred) & 0xFF)
        prev = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(pixels, depth, interlace):
    """pixels: h x w x channels array of sample values. Returns the filtered, uncompressed stream."""
    h, w, ch = pixels.shape
    bpp = max(1, ch * depth // 8)
    if not interlace:
        rows = [pack_row(pixels[y].reshape(-1), depth) for y in range(h)]
        return filter_rows(rows, bpp, 0)
    stream = b""
    for p, (x0, y0, dx, dy) in enumerate(ADAM7):
        sub = pixels[y0::dy, x0::dx]
        if sub.shape[0] == 0 or sub.shape[1] == 0:
            continue
        rows = [pack_row(sub[y].reshape(-1), depth) for y in range(sub.shape[0])]
        stream += filter_rows(rows, bpp, p)
    return stream


def make_png(pixels, color_type, depth, palette=None, trns=None, gamma=None, srgb=False, interlace=False,
             idat_piece=None, extra=b""):
    h, w = pixels.shape[:2]
    out = SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, 1 if interlace else 0))
    if gamma is not None:
        out += chunk(b"gAMA", struct.pack(">I", gamma))
    if srgb:
        out += chunk(b"sRGB", b"\x00")
    out += extra
    if palette is not None:
        out += chunk(b"PLTE", bytes(np.asarray(palette, dtype=np.uint8).reshape(-1)))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    data = zlib.compress(image_data(pixels, depth, interlace), 9)
    if idat_piece:
        for i in range(0, len(data), idat_piece):
            out += chunk(b"IDAT", data[i:i + idat_piece])
    else:
        out += chunk(b"IDAT", data)
    return out + chunk(b"IEND", b"")


def smooth(h, w, ch, top):
    """A gradient with some noise: exercises every filter, compresses like a real picture."""
    y, x = np.mgrid[0:h, 0:w]
    base = np.stack([(x * 7 + y * 3 + 40 * c) for c in range(ch)], axis=-1).astype(np.float64)
    noise = rng.integers(0, max(2, top // 8), size=(h, w, ch))
    return ((base + noise) % (top + 1)).astype(np.int64)


def random_samples(h, w, ch, top):
    return rng.integers(0, top + 1, size=(h, w, ch)).astype(np.int64)


# ---------------------------------------------------------------------------------------------
# Expected rows of a PNG, by PIL

def libpng_gamma_table(file_gamma_fixed, screen_gamma):
    """libpng's 8-bit correction table for the fixed-point gamma pair it is given."""
    screen_fixed = math.floor(screen_gamma * 100000 + 0.5)
    product = file_gamma_fixed * screen_fixed / 100000.0
    if abs(product - 100000) < 5000:  # libpng: not significant, no correction
        return None
    g = math.floor(1e15 / file_gamma_fixed / screen_fixed + 0.5) * 0.00001
    table = [0] * 256
    for v in range(256):
        table[v] = v if v in (0, 255) else int(math.floor(255 * math.pow(v / 255.0, g) + 0.5))
    return np.array(table, dtype=np.uint8)


def png_reference(data, file_gamma=None, screen_gamma=2.2):
    """Expected rows and palette for one PNG file: RGB for grey, palette without tRNS and RGB;
    RGBA for grey+alpha, RGBA and palette with tRNS."""
    im = Image.open(io.BytesIO(data))
    im.load()
    color_type = data[25]
    palette = None
    if color_type == 3:
        flat = im.getpalette()
        count = None
        # The palette as stored in the file, not PIL's padded one.
        pos = 8
        while pos < len(data):
            length, kind = struct.unpack(">I4s", data[pos:pos + 8])
            if kind == b"PLTE":
                count = length // 3
                break
            pos += 12 + length
        palette = bytes(flat[:3 * count])
        has_trns = "transparency" in im.info
        im = im.convert("RGBA" if has_trns else "RGB")
    elif color_type in (4, 6):
        im = im.convert("RGBA")
    elif im.mode == "1":
        im = im.convert("L")  # 1-bit grey: 0 and 255
    a = np.array(im)
    if a.dtype != np.uint8:
        a = (a.astype(np.int64) >> 8).astype(np.uint8)  # 16-bit grey: high byte
    if a.ndim == 2:
        a = np.stack([a, a, a], axis=-1)
    if color_type in (0, 2) and a.shape[2] == 4:
        a = a[:, :, :3]
    table = libpng_gamma_table(file_gamma if file_gamma is not None else 45455, screen_gamma)
    if table is not None:
        colour = a[:, :, :3]
        a = a.copy()
        a[:, :, :3] = table[colour]
        if palette is not None:  # libpng corrects the palette itself, which is what is copied out
            palette = table[np.frombuffer(palette, dtype=np.uint8)].tobytes()
    return a.astype(np.uint8).tobytes(), palette


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def add_png(name, data, gamma=None):
    path = os.path.join(PNG_DIR, name)
    write(path, data)
    rows, palette = png_reference(data, gamma)
    write(path + ".ref", rows)
    if palette is not None:
        write(path + ".pal", palette)
    # The same expectations as seen under a viewing gamma of 2.2 (screen gamma 1.0).
    rows_vg, _ = png_reference(data, gamma, 1.0)
    write(path + ".vg22.ref", rows_vg)


def palette_of(n):
    return rng.integers(0, 256, size=(n, 3))


def png_corpus():
    os.makedirs(PNG_DIR, exist_ok=True)

    for depth, (w, h) in ((1, (9, 5)), (2, (7, 3)), (4, (5, 4)), (8, (4, 2)), (16, (6, 5))):
        add_png("grey%d.png" % depth, make_png(random_samples(h, w, 1, (1 << depth) - 1), 0, depth))
    add_png("grey8_trns.png", make_png(random_samples(3, 5, 1, 3), 0, 8, trns=struct.pack(">H", 2)))
    add_png("rgb8.png", make_png(smooth(7, 11, 3, 255), 2, 8))
    add_png("rgb16.png", make_png(random_samples(6, 5, 3, 65535), 2, 16))
    add_png("rgb8_trns.png", make_png(random_samples(4, 4, 3, 1), 2, 8, trns=struct.pack(">HHH", 1, 0, 1)))

    for depth, (w, h), n in ((1, (10, 3), 2), (2, (6, 6), 4), (4, (8, 5), 16), (8, (17, 9), 256)):
        add_png("pal%d.png" % depth, make_png(random_samples(h, w, 1, n - 1), 3, depth, palette=palette_of(n)))
    add_png("pal8_part.png", make_png(random_samples(2, 12, 1, 19), 3, 8, palette=palette_of(20)))
    add_png("pal8_trns.png", make_png(random_samples(9, 9, 1, 199), 3, 8, palette=palette_of(200),
                                      trns=bytes(rng.integers(0, 256, size=200).tolist())))
    add_png("pal4_trns_short.png", make_png(random_samples(4, 7, 1, 15), 3, 4, palette=palette_of(16),
                                            trns=bytes([0, 64, 128, 200, 255])))

    add_png("ga8.png", make_png(random_samples(4, 6, 2, 255), 4, 8))
    add_png("ga16.png", make_png(random_samples(5, 5, 2, 65535), 4, 16))
    add_png("rgba8.png", make_png(smooth(8, 8, 4, 255), 6, 8))
    add_png("rgba16.png", make_png(random_samples(7, 3, 4, 65535), 6, 16))

    # Interlaced: odd sizes leave some of the seven passes empty.
    add_png("grey1_i.png", make_png(random_samples(11, 13, 1, 1), 0, 1, interlace=True))
    add_png("grey8_i.png", make_png(random_samples(1, 1, 1, 255), 0, 8, interlace=True))
    add_png("pal4_i.png", make_png(random_samples(10, 9, 1, 15), 3, 4, palette=palette_of(16), interlace=True))
    add_png("rgb8_i.png", make_png(smooth(17, 33, 3, 255), 2, 8, interlace=True))
    add_png("rgba16_i.png", make_png(random_samples(3, 5, 4, 65535), 6, 16, interlace=True))
    add_png("ga8_i.png", make_png(random_samples(2, 2, 2, 255), 4, 8, interlace=True))
    add_png("pal8_trns_i.png", make_png(random_samples(6, 11, 1, 99), 3, 8, palette=palette_of(100),
                                        trns=bytes(rng.integers(0, 256, size=60).tolist()), interlace=True))

    # Gamma: a gAMA of 1/2.2 (or an sRGB chunk) needs no correction on a 2.2 screen; others do.
    add_png("rgb8_gamma10.png", make_png(smooth(4, 8, 3, 255), 2, 8, gamma=100000), 100000)
    add_png("grey8_gamma045.png", make_png(random_samples(2, 6, 1, 255), 0, 8, gamma=45455), 45455)
    add_png("pal8_gamma10.png", make_png(random_samples(6, 6, 1, 31), 3, 8, palette=palette_of(32), gamma=100000),
            100000)
    add_png("rgba8_gamma07.png", make_png(random_samples(5, 5, 4, 255), 6, 8, gamma=70000), 70000)
    add_png("ga8_gamma10.png", make_png(random_samples(3, 4, 2, 255), 4, 8, gamma=100000), 100000)
    add_png("rgb8_srgb.png", make_png(smooth(4, 4, 3, 255), 2, 8, srgb=True), 45455)

    # Many small IDAT chunks and ancillary chunks the reader does not use.
    text = chunk(b"tEXt", b"Comment\x00made for the reader tests") + chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    add_png("rgb8_chunks.png", make_png(smooth(20, 20, 3, 255), 2, 8, idat_piece=13, extra=text))
    add_png("rgb8_big.png", make_png(smooth(200, 300, 3, 255), 2, 8))
    add_png("grey8_wide.png", make_png(random_samples(1, 16384, 1, 255), 0, 8))

    # Real icons.
    for name, path in (("icon_rgba.png", "512x512/places/folder.png"),
                       ("icon_ga.png", "48x48/legacy/preferences-system-privacy.png"),
                       ("icon_pal_trns.png", "48x48/legacy/zoom-in.png"),
                       ("icon_chunks.png", "24x24/status/image-loading.png")):
        with open(os.path.join(ICONS, path), "rb") as f:
            add_png(name, f.read())


# ---------------------------------------------------------------------------------------------
# JPEG

def write_pnm(path, a):
    if a.ndim == 2:
        header = b"P5\n%d %d\n255\n" % (a.shape[1], a.shape[0])
    else:
        header = b"P6\n%d %d\n255\n" % (a.shape[1], a.shape[0])
    write(path, header + a.astype(np.uint8).tobytes())


def read_pnm(data):
    """Parses djpeg's binary PNM output; returns RGB bytes (grey replicated)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    kind, w, h = fields[0], int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[pos:], dtype=np.uint8)
    if kind == b"P5":
        pixels = np.repeat(pixels.reshape(h, w, 1), 3, axis=2)
    return pixels.reshape(h, w, 3).tobytes()


def djpeg_reference(path):
    run = subprocess.run(["djpeg", "-pnm", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode not in (0, 2):  # 2: warnings, such as a premature end of data
        raise RuntimeError("djpeg failed on %s: %s" % (path, run.stderr))
    write(path + ".ref", read_pnm(run.stdout))


def cjpeg(source, target, *options):
    subprocess.run(["cjpeg"] + list(options) + ["-outfile", target, source], check=True)


def jpeg_corpus():
    os.makedirs(JPEG_DIR, exist_ok=True)
    work = os.path.join(OUT, "pnm")
    os.makedirs(work, exist_ok=True)

    def colour(h, w):
        return smooth(h, w, 3, 255).astype(np.uint8)

    sources = {
        "c37x23": colour(23, 37),
        "c640x480": colour(480, 640),
        "c3x1": np.array([[[255, 0, 0], [0, 255, 0], [0, 0, 255]]], dtype=np.uint8),
        "g2x2": np.array([[10, 200], [90, 255]], dtype=np.uint8),
        "g19x13": smooth(13, 19, 1, 255)[:, :, 0].astype(np.uint8),
    }
    for name, a in sources.items():
        write_pnm(os.path.join(work, name + (".pgm" if a.ndim == 2 else ".ppm")), a)

    def src(name):
        return os.path.join(work, name + (".pgm" if sources[name].ndim == 2 else ".ppm"))

    cases = (
        ("baseline.jpg", "c37x23", ["-quality", "90"]),
        ("baseline_444.jpg", "c37x23", ["-quality", "95", "-sample", "1x1"]),
        ("progressive.jpg", "c37x23", ["-progressive"]),
        ("grey_from_colour.jpg", "c37x23", ["-grayscale"]),
        ("grey.jpg", "g19x13", []),
        ("grey_2x2.jpg", "g2x2", []),
        ("colour_3x1.jpg", "c3x1", ["-quality", "100", "-sample", "1x1"]),
        ("restart.jpg", "c37x23", ["-restart", "1"]),
        ("arithmetic.jpg", "c37x23", ["-arithmetic"]),
        ("optimized.jpg", "c37x23", ["-optimize"]),
        ("big.jpg", "c640x480", ["-quality", "85"]),
        ("big_progressive.jpg", "c640x480", ["-progressive"]),
    )
    for target, source, options in cases:
        path = os.path.join(JPEG_DIR, target)
        cjpeg(src(source), path, *options)
        djpeg_reference(path)

    # Cut in the middle of the scan data: decodes with libjpeg's premature-end handling.
    for whole, cut in (("big.jpg", "cut_baseline.jpg"), ("big_progressive.jpg", "cut_progressive.jpg")):
        with open(os.path.join(JPEG_DIR, whole), "rb") as f:
            data = f.read()
        path = os.path.join(JPEG_DIR, cut)
        write(path, data[:len(data) * 2 // 3])
        djpeg_reference(path)

    Image.new("CMYK", (21, 9), (10, 20, 30, 40)).save(os.path.join(JPEG_DIR, "cmyk.jpg"))


# ---------------------------------------------------------------------------------------------
# Files that no reader accepts

def bad_corpus():
    os.makedirs(BAD_DIR, exist_ok=True)
    good = make_png(smooth(40, 40, 3, 255), 2, 8)
    write(os.path.join(BAD_DIR, "empty"), b"")
    write(os.path.join(BAD_DIR, "short5"), good[:5])
    write(os.path.join(BAD_DIR, "text"), b"This is plain text, not a picture.\n" * 4)
    write(os.path.join(BAD_DIR, "sig_only.png"), SIGNATURE)
    write(os.path.join(BAD_DIR, "cut_ihdr.png"), good[:20])
    write(os.path.join(BAD_DIR, "cut_idat.png"), good[:len(good) // 2])
    write(os.path.join(BAD_DIR, "no_iend.png"), good[:-12])

    crc = bytearray(good)
    crc[29] ^= 0xFF  # IHDR's CRC
    write(os.path.join(BAD_DIR, "bad_crc.png"), bytes(crc))

    pixels = zlib.compress(image_data(smooth(10, 10, 3, 255), 8, False))
    broken = bytes([pixels[0], pixels[1]]) + bytes(b ^ 0x5A for b in pixels[2:])
    write(os.path.join(BAD_DIR, "bad_zlib.png"),
          SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 10, 10, 8, 2, 0, 0, 0)) + chunk(b"IDAT", broken) +
          chunk(b"IEND", b""))

    def header_only(w, h, depth, color_type):
        return (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))

    write(os.path.join(BAD_DIR, "too_wide.png"), header_only(16385, 1, 8, 0))
    write(os.path.join(BAD_DIR, "too_tall.png"), header_only(1, 16385, 8, 0))
    write(os.path.join(BAD_DIR, "huge.png"), header_only(0x7FFFFFFF, 0x7FFFFFFF, 16, 6))
    write(os.path.join(BAD_DIR, "zero_width.png"), header_only(0, 4, 8, 0))
    write(os.path.join(BAD_DIR, "bad_colour_type.png"), header_only(4, 4, 8, 5))
    write(os.path.join(BAD_DIR, "bad_depth.png"), header_only(4, 4, 4, 2))
    write(os.path.join(BAD_DIR, "pal_no_plte.png"), header_only(4, 4, 8, 3))

    with open(os.path.join(JPEG_DIR, "baseline.jpg"), "rb") as f:
        jpeg = f.read()
    shutil.copy(os.path.join(JPEG_DIR, "baseline.jpg"), os.path.join(BAD_DIR, "a_jpeg.png"))
    shutil.copy(os.path.join(PNG_DIR, "rgb8.png"), os.path.join(BAD_DIR, "a_png.jpg"))
    sos = jpeg.index(b"\xFF\xDA")
    write(os.path.join(BAD_DIR, "jpeg_header_only.jpg"), jpeg[:sos])
    sof = jpeg.index(b"\xFF\xC0")
    wide = bytearray(jpeg)
    wide[sof + 7:sof + 9] = struct.pack(">H", 16385)
    write(os.path.join(BAD_DIR, "jpeg_too_wide.jpg"), bytes(wide))
    twelve = bytearray(jpeg)
    twelve[sof + 4] = 12
    write(os.path.join(BAD_DIR, "jpeg_12bit.jpg"), bytes(twelve))
    write(os.path.join(BAD_DIR, "jpeg_soi_only.jpg"), b"\xFF\xD8")


png_corpus()
jpeg_corpus()
bad_corpus()
