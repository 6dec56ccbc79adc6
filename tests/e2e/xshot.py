#!/usr/bin/env python3
"""Reads window pictures taken with xwd and measures regions of them.

The standard library only: the XWD file is parsed here and PNG is written
with zlib. A region is x,y,w,h in the picture's pixels; it is cut to the
picture. Each command prints numbers on one line, for a shell to read.

  xshot.py png SHOT.xwd OUT.png [x,y,w,h]
  xshot.py count SHOT.xwd x,y,w,h [RRGGBB ...]
      total, then black, light, grey and colour pixels, then the pixels
      within 16 of each colour given
  xshot.py differ A.xwd B.xwd x,y,w,h
      total, then the pixels that differ by more than 8 in a component
"""
import struct
import sys
import zlib


class Shot:
    def __init__(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        if len(data) < 100:
            raise SystemExit(f'{path}: too short for an XWD file')
        # 25 big-endian words, then the window's name, then the colour map.
        h = struct.unpack('>25I', data[:100])
        header_size, version, pixmap_format = h[0], h[1], h[2]
        if version != 7 or pixmap_format != 2:
            raise SystemExit(f'{path}: not a ZPixmap XWD file '
                             f'(version {version}, format {pixmap_format})')
        self.width, self.height = h[4], h[5]
        self.lsb_first = h[7] == 0
        self.bpp = h[11] // 8
        self.stride = h[12]
        masks = h[14:17]
        if (self.bpp not in (3, 4) or self.stride < self.width * self.bpp
                or masks != (0xFF0000, 0xFF00, 0xFF)):
            raise SystemExit(f'{path}: unsupported pixel layout '
                             f'({h[11]} bits a pixel, masks {masks})')
        start = header_size + h[19] * 12
        self.pixels = data[start:start + self.stride * self.height]
        if len(self.pixels) < self.stride * self.height:
            raise SystemExit(f'{path}: pixel data cut short')

    def rgb(self, x, y):
        o = y * self.stride + x * self.bpp
        p = self.pixels
        if self.lsb_first:  # blue, green, red in memory
            return p[o + 2], p[o + 1], p[o]
        o += self.bpp - 3
        return p[o], p[o + 1], p[o + 2]

    def region(self, box):
        x, y, w, h = box
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        for yy in range(y0, y1):
            for xx in range(x0, x1):
                yield xx, yy, self.rgb(xx, yy)


def parse_box(text):
    try:
        box = [int(v) for v in text.split(',')]
    except ValueError:
        box = []
    if len(box) != 4 or box[2] <= 0 or box[3] <= 0:
        raise SystemExit(f'bad region {text!r}: want x,y,w,h')
    return box


def parse_colour(text):
    if len(text) != 6:
        raise SystemExit(f'bad colour {text!r}: want RRGGBB')
    v = int(text, 16)
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


def pixel_class(r, g, b):
    hi, lo = max(r, g, b), min(r, g, b)
    if hi <= 24:
        return 0  # black
    if lo >= 200:
        return 1  # light: window backgrounds, fields
    if hi - lo >= 60:
        return 3  # a saturated colour: curves, legends, selection
    return 2  # grey: text, grid, frames


def count(shot, box, colours):
    classes = [0, 0, 0, 0]
    near = [0] * len(colours)
    total = 0
    for _, _, p in shot.region(box):
        total += 1
        classes[pixel_class(*p)] += 1
        for i, c in enumerate(colours):
            if max(abs(p[0] - c[0]), abs(p[1] - c[1]), abs(p[2] - c[2])) <= 16:
                near[i] += 1
    return [total] + classes + near


def differ(a, b, box):
    if (a.width, a.height) != (b.width, b.height):
        raise SystemExit(f'the pictures differ in size: {a.width}x{a.height}, '
                         f'{b.width}x{b.height}')
    total = changed = 0
    for x, y, p in a.region(box):
        q = b.rgb(x, y)
        total += 1
        if max(abs(p[0] - q[0]), abs(p[1] - q[1]), abs(p[2] - q[2])) > 8:
            changed += 1
    return [total, changed]


def write_png(shot, box, out):
    x, y, w, h = box
    w, h = min(w, shot.width - x), min(h, shot.height - y)
    rows = bytearray()
    for yy in range(y, y + h):
        rows.append(0)  # no filter
        for xx in range(x, x + w):
            rows.extend(shot.rgb(xx, yy))

    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', crc)

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 6))
    png += chunk(b'IEND', b'')
    with open(out, 'wb') as f:
        f.write(png)


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ''
    if cmd == 'png' and len(argv) in (4, 5):
        shot = Shot(argv[2])
        box = parse_box(argv[4]) if len(argv) == 5 else [0, 0, shot.width, shot.height]
        write_png(shot, box, argv[3])
    elif cmd == 'count' and len(argv) >= 4:
        colours = [parse_colour(c) for c in argv[4:]]
        print(*count(Shot(argv[2]), parse_box(argv[3]), colours))
    elif cmd == 'differ' and len(argv) == 5:
        print(*differ(Shot(argv[2]), Shot(argv[3]), parse_box(argv[4])))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
