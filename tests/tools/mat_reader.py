#!/usr/bin/env python3
"""An independent reader of GT-3 "MAT" job files, written from the format's description alone.

  mat_reader.py FILE    prints JSON: {"records": N, "rows": [{"channel", "line", "lead", "trail",
                        "mode", "hex"}]} with every raster row decoded, or {"error": TEXT}

Layout: 2432 zero bytes, preamble ESC "|10@" at 0x980, records from 0x990 ("##", type u16 BE,
length u32 BE, payload, zero fill to a multiple of 4), footer ESC "|10$" of 16 bytes whose
bytes 8-11 repeat the preamble's. 0x0B sets the compression (0 stored, 1 PackBits), 0x56 the
line; 0x57 K, 0x58 Y, 0x59 C, 0x5A M, 0x63 W carry lead u16, trail u16 and the row data.
"""
import json
import struct
import sys

RASTER = {0x57: 0, 0x58: 1, 0x59: 2, 0x5A: 3, 0x63: 4}


def unpack(data):
    out = bytearray()
    i = 0
    while i < len(data):
        h = data[i]
        i += 1
        if h == 0x80:
            continue
        if h > 0x80:
            if i >= len(data):
                raise ValueError("run without a byte")
            out += bytes([data[i]]) * (257 - h)
            i += 1
        else:
            if i + h + 1 > len(data):
                raise ValueError("literal overruns")
            out += data[i:i + h + 1]
            i += h + 1
    return bytes(out)


def read(blob):
    if len(blob) < 0x990 or blob[0x980:0x985] != b"\x1b|10@" or any(blob[:0x980]):
        raise ValueError("no preamble")
    at = 0x990
    records = []
    while len(blob) - at >= 8 and blob[at:at + 2] == b"##":
        kind, n = struct.unpack(">HI", blob[at + 2:at + 8])
        if at + 8 + n > len(blob):
            raise ValueError("record overruns")
        records.append((kind, blob[at + 8:at + 8 + n]))
        at = (at + 8 + n + 3) // 4 * 4
    if not records or len(blob) - at != 16 or blob[at:at + 5] != b"\x1b|10$":
        raise ValueError("bad footer")
    if blob[at + 8:at + 12] != blob[0x988:0x98C]:
        raise ValueError("timestamps differ")
    mode = line = None
    rows = []
    for kind, payload in records:
        if kind == 0x0B:
            mode = payload[0]
        elif kind == 0x56:
            line = struct.unpack(">H", payload[:2])[0]
        elif kind in RASTER:
            lead, trail = struct.unpack(">HH", payload[:4])
            data = payload[4:] if mode == 0 else unpack(payload[4:])
            rows.append({"channel": RASTER[kind], "line": line, "lead": lead, "trail": trail, "mode": mode,
                         "hex": data.hex()})
    return {"records": len(records), "rows": rows}


def main():
    with open(sys.argv[1], "rb") as f:
        blob = f.read()
    try:
        print(json.dumps(read(blob)))
    except (ValueError, IndexError, struct.error) as e:
        print(json.dumps({"error": str(e)}))


if __name__ == "__main__":
    main()
