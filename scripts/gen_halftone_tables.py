#!/usr/bin/env python3
"""Writes the two halftone documents of the GT-3 composer, "ht_tables.json" and
"contone_tables.json", as SYNTHETIC substitutes: the real tables are data of the printer
vendor's filter, which this project does not have and may not copy. The documents have the
shapes and ranges the composer's table reader checks, and nothing else of the vendor's:

- seed: 256 small signed error seeds (-45..6), stored as unsigned 16-bit values;
- dither: a 64 x 64 Bayer matrix, read row by row and scaled into 2..222;
- neutral, neutral_whitecolor: monotone grey-to-ink curves for K, Y, C, M (row 0 black, row 255
  white and inkless), each row within the ink budget of volume ink 10;
- white_only, white_color: white amounts rising with the grey level, 0 at grey 255.

Deterministic: the same script writes the same bytes. Run it from anywhere:
    scripts/gen_halftone_tables.py [OUT_DIR]   (default: src/protocol/halftone)
"""
import json
import os
import sys

CONTONE_MAX = 65280  # 255 x 256: a dot at every pixel


def seeds():
    state = 20261216
    out = []
    for _ in range(256):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        signed = (state >> 8) % 52 - 45
        out.append(signed & 0xFFFF)
    return out


def bayer(n):
    if n == 1:
        return [[0]]
    half = bayer(n // 2)
    size = n // 2
    out = [[0] * n for _ in range(n)]
    for y in range(size):
        for x in range(size):
            v = 4 * half[y][x]
            out[y][x] = v
            out[y][x + size] = v + 2
            out[y + size][x] = v + 3
            out[y + size][x + size] = v + 1
    return out


def thresholds():
    matrix = bayer(64)
    return [2 + (matrix[y][x] * 220 + 2047) // 4095 for y in range(64) for x in range(64)]


def clamp(v):
    return max(0, min(CONTONE_MAX, int(round(v))))


def neutral(peaks):
    rows = []
    for g in range(256):
        depth = (255 - g) / 255.0
        rows.append([clamp(CONTONE_MAX * depth ** 1.6)] + [clamp(p * depth ** 1.2) for p in peaks])
    return rows


def white(top, floor, power):
    curve = [max(floor, clamp(top * (g / 254.0) ** power)) for g in range(255)]
    return curve + [0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "protocol", "halftone")
    os.makedirs(out_dir, exist_ok=True)
    note = ("SYNTHETIC SUBSTITUTE tables written by scripts/gen_halftone_tables.py for Quorvex. They are not "
            "vendor data and were not taken from, fitted to or checked against any vendor filter or its output; "
            "dots made with them will differ from the vendor's.")
    ht = {
        "_provenance": note + " seed: small signed values from a fixed linear congruential sequence. dither: a "
                              "64 x 64 Bayer matrix scaled into 2..222.",
        "seed": seeds(),
        "dither": thresholds(),
    }
    contone = {
        "_provenance": {
            "neutral": note + " Power curves: K to full ink at black, Y, C and M at small peaks.",
            "neutral_whitecolor": note + " As neutral, with lower Y, C and M peaks.",
            "white_only": note + " A power curve rising with the grey level; pure white carries no ink.",
            "white_color": note + " A power curve over a floor; pure white carries no ink.",
        },
        "neutral": neutral([3000, 3600, 2800]),
        "neutral_whitecolor": neutral([2000, 2400, 1700]),
        "white_only": white(58000, 0, 1.1),
        "white_color": white(56000, 20000, 1.3),
    }
    for name, document in (("ht_tables.json", ht), ("contone_tables.json", contone)):
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(json.dumps(document, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
