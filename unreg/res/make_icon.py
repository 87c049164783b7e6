#!/usr/bin/env python3
"""Draws VXUnReg's icon: a context menu with a red cross over its corner,
at 32 x 32 and 16 x 16 in the 16 standard colours, and writes it as an .ico.

    python3 make_icon.py vxunreg.ico
"""
import struct
import sys

# The 16 standard colours, in the order the system palette has them.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, SILVER, GREY, RED, WHITE = 0, 4, 7, 8, 9, 15
CLEAR = None


def draw(size):
    """Rows top to bottom of palette indices; CLEAR where the icon is see-through."""
    s = size / 32.0
    px = [[CLEAR] * size for _ in range(size)]

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                px[y][x] = colour

    box(3, 2, 25, 28, GREY)        # the menu's frame and shadow
    box(4, 3, 24, 27, WHITE)
    for i, top in enumerate((6, 11, 16, 21)):
        if i == 1:
            box(5, top - 1, 23, top + 3, NAVY)  # the highlighted command
            box(8, top + 1, 20, top + 2 if size > 16 else top + 1.5, WHITE)
        else:
            box(8, top + 1, 20 - 3 * (i % 2), top + 2 if size > 16 else top + 1.5, SILVER if i == 3 else BLACK)
    # The red cross over the lower right corner.
    thick = 2.5 if size > 16 else 1
    for t in range(int(13 * s)):
        f = t / s
        for d in range(int(thick * s) + 1):
            for (x, y) in ((17 + f + d / s, 16 + f), (30 - f - d / s, 16 + f)):
                xi, yi = int(x * s), int(y * s)
                if 0 <= xi < size and 0 <= yi < size:
                    px[yi][xi] = RED
    return px


def dib(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_rows, and_rows = b'', b''
    for row in reversed(px):  # bottom-up
        nibbles = [0 if c is CLEAR else c for c in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows += line + b'\0' * (-len(line) % 4)
        bits = 0
        mask = b''
        for i, c in enumerate(row):
            bits = (bits << 1) | (1 if c is CLEAR else 0)
            if i % 8 == 7:
                mask += bytes([bits])
                bits = 0
        and_rows += mask + b'\0' * (-len(mask) % 4)
    return header + palette + xor_rows + and_rows


def main(path):
    images = [dib(draw(n)) for n in (32, 16)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1])
