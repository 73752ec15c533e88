#!/usr/bin/env python3
"""An independent ESC/P2 reference encoder for the golden streams of tests/fixtures/escp2.

Written from the command set's description alone (no code of the program): the per-row
MicroWeave job framing, the 360 x 360 dpi setup block, two-bit folding with dot code 3 and the
ESC i run-length encoder, plus the rasters that the candidate and native test streams draw.

  escp2_reference.py write DIR     writes every golden stream (and the ripped job's payload) into
                                   DIR with a SHA256SUMS file
  escp2_reference.py bar FEED_MM COLORBYTE OUT        the native 1417 x 283 test bar
  escp2_reference.py target FEED_MM X_MM Y_MM OUT COLORBYTE...   the 850 x 567 registration target
  escp2_reference.py pass PAYLOAD PAGE_WIDTH_MM LEFT_MM TOP_MM OUT ROLE:COLORBYTE...
                                   one native pass of a packed 360 dpi payload: each listed role's
                                   plane on the colorbyte's slot, on a page at least 297 mm long
"""
import hashlib
import json
import math
import os
import struct
import sys
import zlib

ESC = 0x1B


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def mm_to_units(mm, dpi):
    x = mm / 25.4 * dpi
    r = math.floor(x)
    if x - r >= 0.5:
        r += 1
    return int(r)


def remote(code, data=b""):
    return code.encode() + u16(len(data) + 1) + b"\x00" + data


def ext(letter, params):
    return bytes([ESC, ord("("), ord(letter)]) + u16(len(params)) + params


EXIT_PACKET = b"\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n"
RESET = b"\x1b@"
ENTER_REMOTE = b"\x1b(R\x08\x00\x00REMOTE1"
EXIT_REMOTE = b"\x1b\x00\x00\x00"

# colorbyte per channel name
COLORBYTE = {"BLACK": 0x00, "CYAN": 0x02, "MAGENTA": 0x01, "YELLOW": 0x04, "LIGHT_CYAN": 0x12,
             "LIGHT_MAGENTA": 0x11}
ORDER = ["BLACK", "CYAN", "MAGENTA", "YELLOW", "LIGHT_CYAN", "LIGHT_MAGENTA"]


def fold(row, code=3):
    out = bytearray()
    for b in row:
        for nibble in (b >> 4, b & 0xF):
            v = 0
            for j in range(4):
                if nibble & (0x8 >> j):
                    v |= code << (6 - 2 * j)
            out.append(v & 0xFF)
    return bytes(out)


def packbits(src):
    n = len(src)
    out = bytearray()
    i = 0
    while i < n:
        c = None
        for k in range(i, n - 2):
            if src[k] == src[k + 1] == src[k + 2]:
                c = k
                break
        if c is None:
            c = max(i, n - 2)
        while i < c:
            count = min(c - i, 128)
            out.append(count - 1)
            out += src[i:i + count]
            i += count
        end = c + 1
        while end < n and src[end] == src[c]:
            end += 1
        run = end - c
        while run > 0:
            count = min(run, 128)
            out.append((1 - count) & 0xFF)
            out.append(src[c])
            run -= count
        i = end
    return bytes(out)


def per_row_job(page_width_mm, page_length_mm, left_mm, top_mm, width, height, planes):
    """planes: list of (channel name, bytes). 360 x 360 dpi, two bits, dot code 3."""
    dpi = 360
    s = (width + 7) // 8
    page_len = mm_to_units(page_length_mm, dpi)
    page_w = mm_to_units(page_width_mm, dpi)
    left = mm_to_units(left_mm, dpi)
    top = mm_to_units(top_mm, dpi)
    out = bytearray(EXIT_PACKET + RESET + RESET + ENTER_REMOTE)
    out += remote("JS", b"\x00\x00\x00") + remote("TI", bytes(7)) + remote("PM", b"\x00") + remote("IR", b"\x03")
    out += EXIT_REMOTE
    out += ext("G", b"\x01")
    out += ext("U", bytes([1440 // dpi, 1440 // dpi, 1440 // dpi]) + u16(1440))
    out += bytes([ESC, ord("U"), 1])
    out += ext("i", b"\x01")
    out += ext("e", b"\x00\x12")
    out += ext("C", u32(page_len))
    out += ext("c", u32(0) + u32(page_len))
    out += ext("S", u32(page_w) + u32(page_len))
    out += ext("K", b"\x00\x02")
    out += ext("D", u16(14400) + bytes([14400 // dpi, 14400 // dpi]))
    ordered = [(name, data) for wanted in ORDER for (name, data) in planes if name == wanted]
    feed = top
    for r in range(height):
        printed = False
        for name, data in ordered:
            row = data[r * s:(r + 1) * s]
            if not any(row):
                continue
            if not printed:
                out += ext("v", u32(feed))
                printed = True
            out += ext("$", u32(left))
            out += bytes([ESC, ord("i"), COLORBYTE[name], 1, 2]) + u16(2 * s) + u16(1)
            out += packbits(fold(row))
            out.append(0x0D)
        feed = 1 if printed else feed + 1
    return bytes(out)


def solid_raster(width, height, x0, x1):
    """Pixels x0 .. x1-1 set in every row."""
    s = (width + 7) // 8
    row = bytearray(s)
    for x in range(x0, x1):
        row[x // 8] |= 0x80 >> (x % 8)
    return bytes(row) * height


# ---- the candidate channel test bars --------------------------------------------------------------

BAR_OFFSET_MM = {"BLACK": 5, "CYAN": 17, "MAGENTA": 41, "YELLOW": 65, "LIGHT_CYAN": 29, "LIGHT_MAGENTA": 53}


def candidate_bar(channel):
    x = mm_to_units(BAR_OFFSET_MM[channel], 360)
    end = min(x, 992) + 142
    plane = solid_raster(1134, 142, x, end)
    return per_row_job(80.0, 30.0, 0.0, 0.0, 1134, 142, [(channel, plane)])


# ---- the native test streams ----------------------------------------------------------------------

def native_bar(feed_mm, colorbyte):
    channel = next(n for n, c in COLORBYTE.items() if c == colorbyte)
    return per_row_job(210.0, 297.0, 0.0, feed_mm, 1417, 283, [(channel, solid_raster(1417, 283, 0, 1417))])


def registration_raster():
    width, height = 850, 567
    s = (width + 7) // 8
    out = bytearray()
    for r in range(height):
        row = bytearray(s)
        full = r < 28 or r > 538 or abs(r - 283) < 15
        for c in range(width):
            if full or c < 28 or c > 821 or abs(c - 425) < 15:
                row[c // 8] |= 0x80 >> (c % 8)
        out += row
    return bytes(out)


def native_target(feed_mm, x_mm, y_mm, colorbytes):
    raster = registration_raster()
    planes = [(next(n for n, c in COLORBYTE.items() if c == cb), raster) for cb in colorbytes]
    return per_row_job(210.0, 297.0, 30.0 + x_mm, feed_mm + y_mm, 850, 567, planes)


# ---- a ripped Draft job: its packed payload and its stream ----------------------------------------

RIPPED = {
    "width": 283, "height": 142, "dpi": 360.0,
    "roles": ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "WHITE2"],
    # platen-a4: 210 mm wide, 5 mm left margin; the raster's originXMm 12.5
    "page_width_mm": 210.0, "left_mm": 5.0 + 12.5,
}
ROLE_CHANNEL = {"CYAN": "CYAN", "MAGENTA": "MAGENTA", "YELLOW": "YELLOW", "BLACK": "BLACK", "WHITE": "LIGHT_CYAN",
                "WHITE2": "LIGHT_MAGENTA"}


def ripped_planes():
    """Halftone-like planes from a fixed generator; a few rows left blank in every plane."""
    w, h = RIPPED["width"], RIPPED["height"]
    s = (w + 7) // 8
    pad = 0xFF >> (w % 8) if w % 8 else 0
    state = 38
    planes = []
    for k, role in enumerate(RIPPED["roles"]):
        data = bytearray(s * h)
        for r in range(h):
            if (r + k) % 7 == 0:
                continue
            for i in range(s):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                v = (state >> 16) & 0xFF
                data[r * s + i] = v if (r // 10 + k) % 3 else (0xFF if v & 1 else 0x00)
            data[r * s + s - 1] &= ~pad & 0xFF
        planes.append((role, bytes(data)))
    return planes


def ripped_payload():
    planes = ripped_planes()
    w, h = RIPPED["width"], RIPPED["height"]
    s = (w + 7) // 8
    header = json.dumps({"formatVersion": 1, "widthPx": w, "heightPx": h, "dpi": RIPPED["dpi"],
                         "channels": RIPPED["roles"]}, separators=(",", ":"))
    body = bytearray()
    for r in range(h):
        for _, data in planes:
            body += data[r * s:(r + 1) * s]
    return header.encode() + b"\n" + zlib.compress(bytes(body), 6)


def ripped_stream():
    w, h = RIPPED["width"], RIPPED["height"]
    page_length = h / 360 * 25.4 + 2.0
    planes = [(ROLE_CHANNEL[role], data) for role, data in ripped_planes()]
    return per_row_job(RIPPED["page_width_mm"], page_length, RIPPED["left_mm"], 0.0, w, h, planes)


def read_payload(path):
    """The header and the (role, plane) pairs of a packed payload."""
    data = open(path, "rb").read()
    end = data.index(b"\n")
    header = json.loads(data[:end].decode("utf-8"))
    body = zlib.decompress(data[end + 1:])
    w, h, roles = header["widthPx"], header["heightPx"], header["channels"]
    s = (w + 7) // 8
    planes = {role: bytearray() for role in roles}
    at = 0
    for _ in range(h):
        for role in roles:
            planes[role] += body[at:at + s]
            at += s
    return header, planes


def native_pass(payload, page_width_mm, left_mm, top_mm, slots):
    header, planes = read_payload(payload)
    w, h = header["widthPx"], header["heightPx"]
    page_length = max(297.0, h / 360 * 25.4 + top_mm + 2.0)
    chosen = [(next(n for n, c in COLORBYTE.items() if c == cb), bytes(planes[role])) for role, cb in slots]
    return per_row_job(page_width_mm, page_length, left_mm, top_mm, w, h, chosen)


def write_all(folder):
    os.makedirs(folder, exist_ok=True)
    files = {f"candidate-bar-{c}.prn": candidate_bar(c) for c in ORDER}
    files["ripped-draft-job.vrax"] = ripped_payload()
    files["ripped-draft-job.prn"] = ripped_stream()
    files["native-bar-1417x283-0x00-feed0.prn"] = native_bar(0.0, 0x00)
    files["native-target-850x567-0x00-feed0.prn"] = native_target(0.0, 0.0, 0.0, [0x00])
    sums = []
    for name in sorted(files):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(files[name])
        sums.append(f"{hashlib.sha256(files[name]).hexdigest()}  {name}\n")
    with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
        f.writelines(sums)


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        write_all(argv[2])
    elif len(argv) == 5 and argv[1] == "bar":
        open(argv[4], "wb").write(native_bar(float(argv[2]), int(argv[3], 0)))
    elif len(argv) >= 7 and argv[1] == "target":
        open(argv[5], "wb").write(native_target(float(argv[2]), float(argv[3]), float(argv[4]),
                                                [int(c, 0) for c in argv[6:]]))
    elif len(argv) >= 8 and argv[1] == "pass":
        slots = [(a.split(":")[0], int(a.split(":")[1], 0)) for a in argv[7:]]
        open(argv[6], "wb").write(native_pass(argv[2], float(argv[3]), float(argv[4]), float(argv[5]), slots))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
