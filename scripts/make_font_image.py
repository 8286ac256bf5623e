#!/usr/bin/python3
"""Draws the bitmap font image of the face-id renderer: the printable ASCII characters of a
TrueType font, white with their coverage as alpha, in a 16 x 16 grid of square cells (code c in
row c // 16 from the top, column c % 16). Run by Debian's python3, the one python3-pil serves.

    make_font_image.py <font.ttf> <out.png> [cell pixels, 32]
"""
import sys

from PIL import Image, ImageDraw, ImageFont


def main():
    font_path, out_path = sys.argv[1], sys.argv[2]
    cell = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    font = ImageFont.truetype(font_path, int(cell * 0.8))
    coverage = Image.new("L", (16 * cell, 16 * cell), 0)
    draw = ImageDraw.Draw(coverage)
    ascent, descent = font.getmetrics()
    for code in range(33, 127):
        left, top = (code % 16) * cell, (code // 16) * cell
        # Centred across its cell by its own width, on one baseline for every character.
        x0, _, x1, _ = draw.textbbox((0, 0), chr(code), font=font)
        x = left + (cell - (x1 - x0)) / 2 - x0
        y = top + (cell - (ascent + descent)) / 2
        draw.text((x, y), chr(code), fill=255, font=font)
    image = Image.new("RGBA", coverage.size, (255, 255, 255, 0))
    image.putalpha(coverage)
    image.save(out_path)


if __name__ == "__main__":
    main()
