#!/usr/bin/env python3
"""Draws assets/images/sombra.png: the soft shadow under a raised surface, as a nine-patch.

The shadow of a surface raised two steps: three blurred copies of a rounded rectangle, each
moved down and grown or shrunk, laid one over the other. Drawn behind a surface with a margin
of PAD on every side and borders of BORDER, it needs no offscreen layer to draw.
Standard library only: python3 tools/artwork/make_shadow.py
"""
import math
import os
import struct
import zlib

PAD = 10          # room for the blur around the surface
INNER = 12        # the stretchable middle
BORDER = PAD + 4  # what the nine-patch keeps unstretched
RADIUS = 2
SIZE = 2 * PAD + INNER
# (offset down, blur, spread, opacity)
LAYERS = [(1, 5, 0, 0.20), (2, 2, 0, 0.14), (3, 1, -2, 0.12)]


def inside(x, y, left, top, right, bottom, radius):
    """Coverage of one pixel centre by a rounded rectangle, 0 or 1."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return 1.0 if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom else 0.0


def blurred(offset, blur, spread):
    samples = 4  # per pixel side, to smooth the edge before blurring
    n = SIZE * samples
    grid = [[inside((i + 0.5) / samples, (j + 0.5) / samples, PAD - spread, PAD - spread + offset,
                    SIZE - PAD + spread, SIZE - PAD + spread + offset, max(0, RADIUS + spread))
             for i in range(n)] for j in range(n)]
    base = [[sum(grid[j * samples + b][i * samples + a] for a in range(samples) for b in range(samples)) / samples ** 2
             for i in range(SIZE)] for j in range(SIZE)]
    sigma = blur / 2.0
    if sigma <= 0:
        return base
    reach = int(math.ceil(3 * sigma))
    kernel = [math.exp(-(k * k) / (2 * sigma * sigma)) for k in range(-reach, reach + 1)]
    total = sum(kernel)
    kernel = [k / total for k in kernel]

    def at(img, x, y):
        return img[y][x] if 0 <= x < SIZE and 0 <= y < SIZE else 0.0

    rows = [[sum(kernel[k + reach] * at(base, x + k, y) for k in range(-reach, reach + 1)) for x in range(SIZE)]
            for y in range(SIZE)]
    return [[sum(kernel[k + reach] * at(rows, x, y + k) for k in range(-reach, reach + 1)) for x in range(SIZE)]
            for y in range(SIZE)]


def main():
    clear = [[1.0] * SIZE for _ in range(SIZE)]
    for offset, blur, spread, opacity in LAYERS:
        layer = blurred(offset, blur, spread)
        for y in range(SIZE):
            for x in range(SIZE):
                clear[y][x] *= 1.0 - opacity * layer[y][x]
    raw = b"".join(b"\0" + bytes(v for x in range(SIZE) for v in (0, 0, 0, round(255 * (1 - clear[y][x]))))
                   for y in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    out = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "images", "sombra.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
