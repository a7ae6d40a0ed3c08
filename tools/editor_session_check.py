#!/usr/bin/python3
"""Checks of the editor's scripted session (tools/editor_session.sh).

  editor_session_check.py same|differ a.png b.png x0 y0 x1 y1
      The mean absolute difference of two screenshots inside the box: "same" passes below 0.5 levels,
      "differ" above 1 level.
  editor_session_check.py saved output.tif input face_box background_box
      The saved photo: the input's size, 16 bits per channel (the TIFF tags), and its fine detail
      (luma minus a Gaussian of sigma 1.5) reduced on the face box against the background box, both
      "x0,y0,x1,y1" in input pixels.
Exits 1 with a message when a check fails.
"""
import struct
import sys

import numpy as np
from PIL import Image, ImageFilter


def box(text):
    return tuple(int(v) for v in text.split(","))


def mean_difference(a, b, x0, y0, x1, y1):
    first = np.asarray(Image.open(a).convert("RGB"), dtype=np.float64)[y0:y1, x0:x1]
    second = np.asarray(Image.open(b).convert("RGB"), dtype=np.float64)[y0:y1, x0:x1]
    return float(np.abs(first - second).mean())


def tiff_bits(path):
    """BitsPerSample of the first image of a TIFF file."""
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset : offset + 2])
    for i in range(count):
        entry = data[offset + 2 + 12 * i : offset + 14 + 12 * i]
        tag, kind, n, value = struct.unpack(order + "HHI4s", entry)
        if tag != 258:
            continue
        if n == 1:
            return [struct.unpack(order + "H", value[:2])[0]]
        (where,) = struct.unpack(order + "I", value)
        return list(struct.unpack(order + "%dH" % n, data[where : where + 2 * n]))
    return []


def fine_energy(image, b):
    luma = image.convert("L").crop(b)
    detail = np.asarray(luma, dtype=np.float64) - np.asarray(
        luma.filter(ImageFilter.GaussianBlur(1.5)), dtype=np.float64
    )
    return float(detail[2:-2, 2:-2].var())


def main(argv):
    if len(argv) == 8 and argv[1] in ("same", "differ"):
        d = mean_difference(argv[2], argv[3], *(int(v) for v in argv[4:8]))
        ok = d < 0.5 if argv[1] == "same" else d > 1.0
        print("mean difference %.2f levels (%s expected)" % (d, argv[1]))
        return 0 if ok else 1
    if len(argv) == 6 and argv[1] == "saved":
        saved, source = Image.open(argv[2]), Image.open(argv[3])
        if saved.size != source.size:
            print("saved %s, photo %s" % (saved.size, source.size))
            return 1
        bits = tiff_bits(argv[2])
        if bits != [16, 16, 16]:
            print("bits per sample %s" % bits)
            return 1
        face, background = box(argv[4]), box(argv[5])
        ratios = [fine_energy(saved, b) / max(fine_energy(source, b), 1e-9) for b in (face, background)]
        print("fine detail kept: face %.2f, background %.2f" % tuple(ratios))
        return 0 if ratios[0] < 0.8 * ratios[1] else 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
