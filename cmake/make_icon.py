#!/usr/bin/env python3
"""Makes the programs' Windows icon (.ico) from one of the skin's pictures,
at build time, with the standard library only.

  make_icon.py SOURCE.png OUT.ico

The source is a square PNG of at least 256 pixels: RGBA or RGB of 8 or 16
bits per sample, or a palette of 8 bits. The icon holds it at 16, 24, 32, 48
and 256 pixels (area-averaged, alpha-weighted; never scaled up), the sizes
Explorer's views, the taskbar and high-DPI shells pick from. Each image is
stored as PNG, which Windows Vista and later read inside .ico files; the
directory records 256 as 0.
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG file" % path)
    pos, idat, header, palette, alpha = 8, b"", None, b"", b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            alpha = body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    indexed = colour == 3
    if (depth not in (8, 16) or colour not in (2, 3, 6) or interlace or
            (indexed and (depth != 8 or not palette))):
        raise SystemExit("%s: only RGB/RGBA PNGs of 8 or 16 bits, or palette PNGs of 8 bits, "
                         "without interlacing" % path)
    channels = 1 if indexed else 4 if colour == 6 else 3
    step = depth // 8  # bytes per sample; of 16 bits the high byte is kept
    bpp = channels * step
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    if indexed:
        # Each sample names a palette entry; entries past the tRNS chunk are opaque.
        pixels = [[tuple(palette[3 * i:3 * i + 3]) + ((alpha[i] if i < len(alpha) else 255),)
                   for i in row] for row in rows]
    else:
        pixels = [[tuple(row[x * bpp:(x + 1) * bpp:step]) + ((255,) if channels == 3 else ())
                   for x in range(width)] for row in rows]
    return width, height, pixels


def weights(source, target):
    """For each target position, [(source index, weight)] covering it."""
    scale = source / target
    out = []
    for t in range(target):
        start, end = t * scale, (t + 1) * scale
        cover = []
        s = int(start)
        while s < end and s < source:
            w = min(end, s + 1) - max(start, s)
            if w > 0:
                cover.append((s, w / scale))
            s += 1
        out.append(cover)
    return out


def scale(pixels, size):
    height, width = len(pixels), len(pixels[0])
    wx, wy = weights(width, size), weights(height, size)
    out = []
    for ty in range(size):
        row = []
        for tx in range(size):
            r = g = b = a = 0.0
            for sy, fy in wy[ty]:
                for sx, fx in wx[tx]:
                    pr, pg, pb, pa = pixels[sy][sx]
                    w = fx * fy * pa
                    r, g, b, a = r + pr * w, g + pg * w, b + pb * w, a + fx * fy * pa
            row.append((0, 0, 0, 0) if a == 0 else
                       (round(r / a), round(g / a), round(b / a), round(a)))
        out.append(row)
    return out


def png_bytes(pixels):
    size = len(pixels)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_icon.py SOURCE.png OUT.ico")
    width, height, pixels = read_png(sys.argv[1])
    if width != height or width < SIZES[-1]:
        raise SystemExit("%s: the picture must be square, at least %d pixels (it is %dx%d)"
                         % (sys.argv[1], SIZES[-1], width, height))
    images = [png_bytes(pixels if s == width else scale(pixels, s)) for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
