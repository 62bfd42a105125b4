#!/usr/bin/env python3
"""Draws the application icon (a summit under a dawn sky) and writes an .ico
file holding seven 32-bit PNG images of 16, 24, 32, 48, 64, 128 and 256 pixels.
Needs only the standard library."""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


def inside_rounded_square(x, y, radius):
    # x, y in 0..1; a square with rounded corners and a small margin.
    m = 0.04
    r = radius
    lo, hi = m + r, 1 - m - r
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def below_ridge(x, y, points):
    # True when (x, y) lies under the polyline through `points` (y grows down).
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        if x0 <= x <= x1:
            t = (x - x0) / (x1 - x0) if x1 != x0 else 0
            return y >= y0 + t * (y1 - y0)
    return False


FAR = [(0.0, 0.62), (0.22, 0.44), (0.34, 0.52), (0.50, 0.36), (0.70, 0.50), (0.84, 0.42), (1.0, 0.56)]
NEAR = [(0.0, 0.82), (0.18, 0.66), (0.30, 0.72), (0.52, 0.26), (0.66, 0.48), (0.78, 0.40), (1.0, 0.70)]
SNOW = [(0.42, 0.44), (0.52, 0.26), (0.60, 0.38)]


def shade(x, y):
    if not inside_rounded_square(x, y, 0.18):
        return (0, 0, 0, 0)
    # Sky: deep navy at the top to a warm violet near the horizon.
    t = y
    sky = (int(18 + 70 * t), int(24 + 30 * t), int(64 + 70 * t))
    # Dawn glow behind the peak.
    d = math.hypot(x - 0.52, y - 0.30)
    glow = max(0.0, 1 - d / 0.38)
    colour = tuple(min(255, int(c + g)) for c, g in zip(sky, (235 * glow * glow, 150 * glow * glow, 40 * glow * glow)))
    if below_ridge(x, y, FAR):
        colour = (58, 66, 120)
    if below_ridge(x, y, NEAR):
        colour = (28, 32, 64)
        # Snow cap on the main peak.
        if y < 0.44 and below_ridge(x, y, NEAR) and not below_ridge(x, y, [(0.40, 0.44), (0.46, 0.38), (0.52, 0.42), (0.58, 0.36), (0.64, 0.46)]):
            colour = (240, 244, 255)
    return colour + (255,)


def render(size):
    samples = 4 if size <= 64 else 3
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter type: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(round(alpha))))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main(path):
    images = [render(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bootstrap/velmoran.ico")
