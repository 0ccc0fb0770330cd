#!/usr/bin/env python3
"""Draws Orvik's icon, a signed page: a white sheet with a folded corner,
lines of text and a red seal. Writes the Windows program's 32x32 16-colour
.ico (one image), or for the Linux desktop a PNG of the same picture at a
multiple of 32 pixels, each pixel of the drawing a square of pixels.

    scripts/make_icon.py resources/orvik.ico
    scripts/make_icon.py --png 64 orvik.png
"""
import struct
import sys
import zlib

# The 16 colours of the standard Windows palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREY, SILVER, RED, YELLOW, NAVY, WHITE = 0, 1, 8, 7, 9, 11, 4, 15
SIZE = 32


def draw():
    """Returns rows top to bottom of palette indices, None for transparent."""
    px = [[None] * SIZE for _ in range(SIZE)]
    left, right, top, bottom, fold = 5, 24, 2, 29, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:  # cut corner
                continue
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            px[y][x] = BLACK if edge else WHITE
    for i in range(fold):  # the folded-over corner
        for x in range(right - fold, right - fold + i + 1):
            px[top + i][x] = SILVER if px[top + i][x] == WHITE else px[top + i][x]
    for y in (8, 11, 14, 17):  # text
        end = right - 3 if y > 8 else right - fold - 2
        for x in range(left + 3, end + 1):
            px[y][x] = NAVY if (x + y) % 5 else GREY
    cx, cy, r = 21, 24, 6.5  # the seal, overlapping the sheet's corner
    for y in range(SIZE):
        for x in range(SIZE):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= r:
                px[y][x] = MAROON if d > r - 1.2 else (YELLOW if abs(d - 3.2) < 0.6 else RED)
    return px


def ico(px):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):  # DIBs are stored bottom-up
        for x in range(0, SIZE, 2):
            hi, lo = row[x] or 0, row[x + 1] or 0
            xor.append(hi << 4 | lo)
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png(px, size):
    """RGBA PNG of size x size pixels; size is a multiple of SIZE."""
    scale = size // SIZE
    rows = []
    for row in px:
        line = bytearray()
        for index in row:
            rgba = (0, 0, 0, 0) if index is None else PALETTE[index] + (255,)
            line += bytes(rgba) * scale
        rows += [bytes(line)] * scale

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if sys.argv[1] == "--png":
        size = int(sys.argv[2])
        if size < SIZE or size % SIZE != 0:
            sys.exit("make_icon.py: the size must be a multiple of %d" % SIZE)
        with open(sys.argv[3], "wb") as out:
            out.write(png(draw(), size))
    else:
        with open(sys.argv[1], "wb") as out:
            out.write(ico(draw()))
