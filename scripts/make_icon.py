#!/usr/bin/env python3
"""Draws Orvik's icon, a signed page: a white sheet with a folded corner,
lines of text and a red seal. Writes the Windows program's 32x32 16-colour
.ico (one image), or for the Linux desktop the same picture as a PNG of any
size or as an SVG. Each pixel of the drawing is a square: a PNG at a
multiple of 32 pixels repeats it, one at another size gives each pixel the
average of the squares it covers (as the SVG looks at that size).

    scripts/make_icon.py resources/orvik.ico
    scripts/make_icon.py --png 48 orvik.png
    scripts/make_icon.py --svg orvik.svg
    scripts/make_icon.py --desktop resources/icons

--desktop writes the icons the Linux package installs, ORVIK-SIZE.png and
orvik.svg; they are checked in, so that building needs no Python, and a test
draws them again and compares.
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


# The sizes of the icon theme's usual folders; the SVG serves the others.
DESKTOP_SIZES = (16, 24, 32, 48, 64, 128, 256)


def spans(start, size):
    """The drawing's pixels that output pixel start covers along one axis,
    when SIZE pixels become size: (index, overlap) in units of 1/size."""
    low, high = start * SIZE, (start + 1) * SIZE
    return [(i, min(high, (i + 1) * size) - max(low, i * size))
            for i in range(low // size, (high - 1) // size + 1)]


def pixel(px, x, y, size):
    """One output pixel as RGBA: the colours under it averaged by area and by
    opacity, so that a transparent neighbour does not darken the edge."""
    r = g = b = a = 0
    for j, height in spans(y, size):
        for i, width in spans(x, size):
            if px[j][i] is not None:
                area = width * height
                red, green, blue = PALETTE[px[j][i]]
                r, g, b, a = r + red * area, g + green * area, b + blue * area, a + area
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / (SIZE * SIZE)))


def png(px, size):
    """RGBA PNG of size x size pixels."""
    rows = [bytes(c for x in range(size) for c in pixel(px, x, y, size)) for y in range(size)]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg(px):
    """The drawing as squares, one path per colour, each row's runs of a
    colour merged into one rectangle."""
    paths = {}
    for y, row in enumerate(px):
        x = 0
        while x < SIZE:
            index = row[x]
            end = x
            while end < SIZE and row[end] == index:
                end += 1
            if index is not None:
                paths.setdefault(index, []).append("M%d %dh%dv1h-%dz" % (x, y, end - x, end - x))
            x = end
    body = "".join('<path fill="#%02x%02x%02x" d="%s"/>\n' % (PALETTE[i] + ("".join(d),))
                   for i, d in sorted(paths.items()))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
            ' shape-rendering="crispEdges">\n%s</svg>\n' % (SIZE, SIZE, SIZE, SIZE, body)).encode()


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    if sys.argv[1] == "--png":
        write(sys.argv[3], png(draw(), int(sys.argv[2])))
    elif sys.argv[1] == "--svg":
        write(sys.argv[2], svg(draw()))
    elif sys.argv[1] == "--desktop":
        for size in DESKTOP_SIZES:
            write("%s/orvik-%d.png" % (sys.argv[2], size), png(draw(), size))
        write("%s/orvik.svg" % sys.argv[2], svg(draw()))
    else:
        write(sys.argv[1], ico(draw()))
