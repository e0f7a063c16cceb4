#!/usr/bin/env python3
"""Reads pixels of a screenshot in binary PPM (as `import -window root shot.ppm` writes it).

  screen.py box   SHOT X0 Y0 X1 Y1 RRGGBB [TOLERANCE]  bounding box "x0 y0 x1 y1 count" of the
                                                       pixels near a colour in [X0,X1)x[Y0,Y1), or "none"
  screen.py bands SHOT X0 Y0 X1 Y1 RRGGBB [rows|columns]  one line "from to" (inclusive) per run of
                                                       rows (or columns) holding a pixel unlike the colour
  screen.py png   SHOT OUT.png                         the same picture as a PNG, to look at
"""
import struct
import sys
import zlib


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def colour(text):
    value = int(text, 16)
    return (value >> 16) & 255, (value >> 8) & 255, value & 255


def clip(width, height, x0, y0, x1, y1):
    return max(0, x0), max(0, y0), min(width, x1), min(height, y1)


def near(pixels, width, x, y, target, tolerance):
    i = (y * width + x) * 3
    return all(abs(pixels[i + k] - target[k]) <= tolerance for k in range(3))


def box(args):
    width, height, pixels = read_ppm(args[0])
    x0, y0, x1, y1 = clip(width, height, *map(int, args[1:5]))
    target = colour(args[5])
    tolerance = int(args[6]) if len(args) > 6 else 24
    found = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if near(pixels, width, x, y, target, tolerance)]
    if not found:
        print("none")
        return
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    print(min(xs), min(ys), max(xs), max(ys), len(found))


def bands(args):
    width, height, pixels = read_ppm(args[0])
    x0, y0, x1, y1 = clip(width, height, *map(int, args[1:5]))
    background = colour(args[5])
    by_rows = (args[6] if len(args) > 6 else "rows") == "rows"
    outer = range(y0, y1) if by_rows else range(x0, x1)
    inner = range(x0, x1) if by_rows else range(y0, y1)
    start = None
    for a in list(outer) + [None]:
        marked = a is not None and any(
            not near(pixels, width, *((b, a) if by_rows else (a, b)), background, 8) for b in inner)
        if marked and start is None:
            start = a
        elif not marked and start is not None:
            print(start, (a if a is not None else outer[-1] + 1) - 1)
            start = None


def png(args):
    width, height, pixels = read_ppm(args[0])
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(args[1], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    commands = {"box": box, "bands": bands, "png": png}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2:])
