#!/usr/bin/env python3
"""Reads a packed payload independently of the program: splits the header line off, inflates
the rest with Python's zlib and prints one JSON line with the header, the decompressed size and
its SHA-256, so a test can compare them with what it wrote."""
import hashlib
import json
import sys
import zlib


def main() -> int:
    data = open(sys.argv[1], "rb").read()
    line_end = data.index(b"\n")
    header = json.loads(data[:line_end].decode("utf-8"))
    inflater = zlib.decompressobj()
    body = inflater.decompress(data[line_end + 1:])
    body += inflater.flush()
    print(json.dumps({
        "header": header,
        "size": len(body),
        "sha256": hashlib.sha256(body).hexdigest(),
        "complete": inflater.eof,
        "unused": len(inflater.unused_data),
    }, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
