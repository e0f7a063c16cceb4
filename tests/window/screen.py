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


def matcher(target, tolerance):
    """A function from a run of pixels to bytes holding 1 where a pixel is near the colour, else 0."""
    tables = [bytes(1 if abs(v - t) <= tolerance else 0 for v in range(256)) for t in target]

    def match(run):
        count = len(run) // 3
        if count == 0:
            return b""
        value = -1
        for k in range(3):
            value &= int.from_bytes(run[k::3].translate(tables[k]), "big")
        return value.to_bytes(count, "big")

    return match


def row_of(pixels, width, y, x0, x1):
    return pixels[(y * width + x0) * 3:(y * width + x1) * 3]


def box(args):
    width, height, pixels = read_ppm(args[0])
    x0, y0, x1, y1 = clip(width, height, *map(int, args[1:5]))
    match = matcher(colour(args[5]), int(args[6]) if len(args) > 6 else 24)
    xs, ys, count = [], [], 0
    for y in range(y0, y1):
        hits = match(row_of(pixels, width, y, x0, x1))
        n = hits.count(1)
        if n:
            count += n
            ys.append(y)
            xs += [x0 + hits.index(1), x0 + hits.rindex(1)]
    if not count:
        print("none")
        return
    print(min(xs), min(ys), max(xs), max(ys), count)


def bands(args):
    width, height, pixels = read_ppm(args[0])
    x0, y0, x1, y1 = clip(width, height, *map(int, args[1:5]))
    match = matcher(colour(args[5]), 8)
    by_rows = (args[6] if len(args) > 6 else "rows") == "rows"
    # marked[i]: row (or column) i of the area holds a pixel unlike the background
    if by_rows:
        marked = [match(row_of(pixels, width, y, x0, x1)).count(0) > 0 for y in range(y0, y1)]
    else:
        unlike = [0] * (x1 - x0)
        for y in range(y0, y1):
            for i, hit in enumerate(match(row_of(pixels, width, y, x0, x1))):
                unlike[i] |= hit == 0
        marked = [bool(u) for u in unlike]
    first = y0 if by_rows else x0
    start = None
    for i, m in enumerate(marked + [False]):
        if m and start is None:
            start = i
        elif not m and start is not None:
            print(first + start, first + i - 1)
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
