#!/usr/bin/env python3
"""Checks the compressed bytes of a packed payload independently of the program: inflates the
body with Python's zlib, compresses it again by the payload's block rule (raw deflate at level 6
in blocks of 1 MiB of input, each with the 32 KiB before it as dictionary, every block but the
last ending in a sync flush, behind the zlib header 78 9C and before the Adler-32 trailer) on a
single thread, and prints one JSON line telling whether the file holds exactly those bytes."""
import json
import sys
import zlib

BLOCK = 1 << 20
WINDOW = 32768


def main() -> int:
    data = open(sys.argv[1], "rb").read()
    body = data[data.index(b"\n") + 1:]
    plain = zlib.decompress(body)
    out = [b"\x78\x9c"]
    starts = list(range(0, len(plain), BLOCK))
    if not starts or len(plain) % BLOCK == 0:
        starts.append(len(plain))  # the last block is empty
    for i, start in enumerate(starts):
        last = i == len(starts) - 1
        dictionary = plain[max(0, start - WINDOW):start]
        args = {"zdict": dictionary} if dictionary else {}
        c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY, **args)
        chunk = c.compress(plain[start:start + BLOCK])
        chunk += c.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)
        out.append(chunk)
    out.append(zlib.adler32(plain).to_bytes(4, "big"))
    expected = b"".join(out)
    print(json.dumps({"same": expected == body, "blocks": len(starts), "size": len(plain)}, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
