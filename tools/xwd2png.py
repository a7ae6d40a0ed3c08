#!/usr/bin/python3
"""Turns an X window dump (xwd, TrueColor, 24 or 32 bits per pixel) into a PNG file.

Usage: xwd2png.py in.xwd out.png
"""
import struct
import sys
import zlib

import numpy as np


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries,
     ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("only TrueColor ZPixmap dumps of 24 or 32 bits per pixel are read")
    start = header_size + 12 * ncolors
    size = bytes_per_line * height
    if len(data) < start + size:
        raise ValueError("the dump is cut short")
    rows = np.frombuffer(data, dtype=np.uint8, count=size, offset=start).reshape(height, bytes_per_line)
    return pixels_to_rgb(rows, width, bits_per_pixel, byte_order, (red_mask, green_mask, blue_mask))


def pixels_to_rgb(rows, width, bits_per_pixel, byte_order, masks):
    """Rows of TrueColor pixels (24 or 32 bits each, least significant byte first when byte_order is 0)
    as an RGB array; masks are the red, green and blue masks."""
    step = bits_per_pixel // 8
    height = rows.shape[0]
    raw = rows[:, : width * step].reshape(height, width, step)
    # The common layout (blue, green, red bytes in that order) is picked directly.
    if byte_order == 0 and tuple(masks) == (0xFF0000, 0xFF00, 0xFF):
        return np.ascontiguousarray(raw[:, :, 2::-1])
    raw = raw.astype(np.uint32)
    order = range(step) if byte_order == 0 else range(step - 1, -1, -1)
    pixel = np.zeros((height, width), dtype=np.uint32)
    for i, b in enumerate(order):
        pixel |= raw[:, :, b] << (8 * i)

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return ((pixel & mask) >> shift).astype(np.uint8)

    return np.dstack([channel(mask) for mask in masks])


def write_png(path, rgb):
    height, width, _ = rgb.shape
    rows = np.concatenate([np.zeros((height, 1), dtype=np.uint8), rgb.reshape(height, width * 3)], axis=1)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    write_png(sys.argv[2], read_xwd(sys.argv[1]))
