#!/usr/bin/python3
"""Draws the programs' icon, windows/borvex.ico: four lit cells in a small
cluster, coloured as the viewer colours lineages, on a clear ground.

The icon is committed; run this again only to change it:
    /usr/bin/python3 scripts/make_icon.py windows/borvex.ico
Only the standard library is used, so that any Debian Python redraws it."""
import math
import os
import struct
import sys
import zlib

# Each cell: centre x, y and depth z in a unit square (z towards the eye),
# radius, and colour; drawn back to front.
CELLS = [
    (0.64, 0.70, -0.2, 0.25, (0.55, 0.12, 0.10)),
    (0.70, 0.34, 0.0, 0.26, (0.62, 0.60, 0.18)),
    (0.34, 0.38, 0.1, 0.29, (0.16, 0.50, 0.18)),
    (0.42, 0.70, 0.3, 0.25, (0.62, 0.20, 0.62)),
]
LIGHT = (-0.45, -0.55, 0.70)  # from the upper left, in front, as the viewer's
SIZES = [16, 24, 32, 48, 256]
SAMPLES = 4  # per side of a pixel, for smooth edges


def normalised(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def shade(x, y):
    """Colour and coverage (0 or 1) of the point x, y of the unit square."""
    light = normalised(LIGHT)
    half = normalised((light[0], light[1], light[2] + 1.0))
    found = None
    for cx, cy, cz, r, colour in CELLS:
        dx, dy = (x - cx) / r, (y - cy) / r
        d2 = dx * dx + dy * dy
        if d2 >= 1.0:
            continue
        nz = math.sqrt(1.0 - d2)
        depth = cz + nz * r
        if found is None or depth > found[0]:
            found = (depth, (dx, dy, nz), colour)
    if found is None:
        return (0.0, 0.0, 0.0), 0.0
    _, n, colour = found
    diffuse = max(0.0, sum(a * b for a, b in zip(n, light)))
    specular = max(0.0, sum(a * b for a, b in zip(n, half))) ** 40
    lit = tuple(min(1.0, c * (0.25 + 0.95 * diffuse) + 0.8 * specular) for c in colour)
    return lit, 1.0


def draw(size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = (i + (si + 0.5) / SAMPLES) / size
                    y = (j + (sj + 0.5) / SAMPLES) / size
                    colour, alpha = shade(x, y)
                    for k in range(3):
                        acc[k] += colour[k] * alpha
                    acc[3] += alpha
            alpha = acc[3] / (SAMPLES * SAMPLES)
            colour = [acc[k] / acc[3] if acc[3] else 0.0 for k in range(3)]
            row.append(tuple(round(255 * c) for c in colour) + (round(255 * alpha),))
        rows.append(row)
    return rows


def png(rows):
    """The image as a PNG file, for the large size."""
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows):
    """The image as a 32-bit bitmap with its mask, as icons of the small sizes are kept."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for i, px in enumerate(row):
            if px[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bytes(bits)
    return header + pixels + mask


def icon(sizes):
    images = [(size, png(draw(size)) if size >= 256 else dib(draw(size))) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.ico")
    with open(sys.argv[1] + ".tmp", "wb") as f:
        f.write(icon(SIZES))
    # Written whole or not at all.
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])


if __name__ == "__main__":
    main()
