#!/usr/bin/env python3
"""Independent computation of the settings-hash golden values used by tests/models.

It writes the hashed text from the rules alone (member order, omissions, string escapes and the
real-number form: shortest round-trip digits, ".0" on whole values, an exponent with its sign
outside 1e-5 <= |x| < 1e16, "-0.0" for negative zero) without any of the program's code, and
prints each case's text and SHA-256. Run it and paste the output into the test when a case changes.
"""
import decimal
import hashlib
import math


class R(float):
    """A 64-bit real (written with the real-number form, never as an integer)."""


def real(x):
    x = float(x)
    if not math.isfinite(x):
        return "null"
    if x == 0.0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign, digits, exp = decimal.Decimal(repr(x)).as_tuple()
    digits = "".join(map(str, digits))
    e = exp + len(digits) - 1  # scientific exponent of the first digit
    digits = digits.rstrip("0") or "0"
    out = "-" if sign else ""
    if -5 <= e <= 15:
        if e < 0:
            return out + "0." + "0" * (-e - 1) + digits
        if e + 1 < len(digits):
            return out + digits[: e + 1] + "." + digits[e + 1 :]
        return out + digits + "0" * (e + 1 - len(digits)) + ".0"
    mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return out + mant + "e" + ("+" if e > 0 else "-") + str(abs(e))


def string(s):
    out = ['"']
    for ch in s:
        c = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch in "\b\f\n\r\t":
            out.append({"\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif c < 0x20:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def dump(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, R):
        return real(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, str):
        return string(v)
    if isinstance(v, list):  # an object: list of (key, value) pairs in written order
        return "{" + ",".join(string(k) + ":" + dump(x) for k, x in v) + "}"
    if isinstance(v, tuple):  # an array
        return "[" + ",".join(dump(x) for x in v) + "]"
    raise TypeError(v)


def placement(x, y, w, h, rot, mirrored):
    return [("xMm", R(x)), ("yMm", R(y)), ("widthMm", R(w)), ("heightMm", R(h)), ("rotationDeg", R(rot)),
            ("mirrored", mirrored)]


def underbase(source=None, **kw):
    u = dict(enabled=True, density=100, maxWhite=100, minWhite=0, chokeMm=0, spreadMm=0, gamma=1, threshold=0,
             highlightWhite=False, blackKnockout=False, transparencyCompensation=0)
    u.update(kw)
    out = []
    for k in ["enabled", "density", "maxWhite", "minWhite", "chokeMm", "spreadMm", "gamma", "threshold",
              "highlightWhite", "blackKnockout", "transparencyCompensation"]:
        v = u[k]
        out.append((k, v if isinstance(v, bool) or k == "threshold" else R(v)))
    if source == "LUMINANCE":  # TRANSPARENCY is the default and never written
        out.append(("source", source))
    return out


def color(icc=None, intent="PERCEPTUAL", total=320, c=100, m=100, y=100, k=100, brightness=0, contrast=0,
          curve=()):
    out = [("cmykIccId", icc), ("renderingIntent", intent), ("totalInkLimit", R(total)), ("channelLimitC", R(c)),
           ("channelLimitM", R(m)), ("channelLimitY", R(y)), ("channelLimitK", R(k))]
    if brightness != 0:
        out.append(("brightness", R(brightness)))
    if contrast != 0:
        out.append(("contrast", R(contrast)))
    if curve:
        out.append(("toneCurve", tuple((R(a), R(b)) for a, b in curve)))
    return out


def settings(mode="DTG", quality="PRODUCTION", ub=None, ink_order="WHITE_THEN_COLOR", col=None, density=100,
             garment=(None, None, None), substrate=None, object_height=None, ink_output="WHITE_AND_COLOR",
             screening=None, brush_mask=None, texture=None):
    # media is never hashed and substrateId is always null in the hashed copy.
    out = [("mode", mode), ("quality", quality), ("underbase", ub or underbase()), ("inkOrder", ink_order),
           ("color", col or color()), ("inkDensity", R(density)), ("garmentType", garment[0]),
           ("garmentColor", garment[1]), ("garmentSize", garment[2]), ("substrate", substrate),
           ("objectHeightMm", None if object_height is None else R(object_height)), ("substrateId", None)]
    if ink_output != "WHITE_AND_COLOR":
        out.append(("inkOutput", ink_output))
    if screening:
        out.append(("screening", screening))
    if brush_mask:
        out.append(("brushMask", brush_mask))
    if texture:
        out.append(("texture", texture))
    return out


SIX_UNVERIFIED = tuple([("slot", i), ("role", r), ("mappingState", "UNVERIFIED")]
                       for i, r in enumerate(["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "WHITE2"]))


def hashed(artwork, plc, st, channels, ink_system, platen_id, geom, dpi, icc):
    return dump([("artwork_sha256", artwork), ("placement", plc), ("settings", st), ("channels", channels),
                 ("ink_system", ink_system), ("platen_id", platen_id), ("platen_geom", tuple(R(g) for g in geom)),
                 ("dpi", R(dpi)), ("format_version", 1), ("algorithm_version", 1), ("icc_sha256", icc)])


ART = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"

CASES = {
    "defaults": hashed(ART, placement(10, 0, 300, 400, 0, False), settings(), SIX_UNVERIFIED, "UV", "platen-a3",
                       (400, 500, 0, 0, 0, 0), 720, None),
    "every_optional_member": hashed(
        ART, placement(12.5, 30, 250, 300.25, 90, True),
        settings(mode="DTF", quality="HIGH_QUALITY", ub=underbase(source="LUMINANCE", chokeMm=0.3, threshold=128),
                 ink_order="COLOR_THEN_WHITE",
                 col=color(icc="icc-1", intent="SATURATION", total=280, brightness=0.5, contrast=-3,
                           curve=[(0, 0), (50, 62.5), (100, 100)]),
                 density=85, garment=("T-Shirt", "Black", "L"), substrate="Cotton Tee", object_height=12.5,
                 ink_output="COLOR_ONLY",
                 screening=[("method", "AM"), ("lpi", R(65)), ("angleDeg", R(22.5)), ("dotShape", "ELLIPTICAL"),
                            ("softFeelPct", R(20))],
                 brush_mask=[("sha256", "aa" * 32), ("artworkSha256", ART)],
                 texture=[("source", [("kind", "IMAGE"), ("sha256", "bb" * 32)]), ("levels", 4), ("invert", True),
                          ("threshold", 10)]),
        (), "DTF_PIGMENT", "platen-gt3-14x16", (14 * 25.4, 16 * 25.4, 5, 5, 5, 5), 1440, "cc" * 32),
    "odd_numbers_and_unicode": hashed(
        ART, placement(0.1, 1e-7, -0.0, 1e16, 1e-5, False),
        settings(quality="DRAFT", density=1e15, garment=("Tëe \"quoted\" \u0001\t", "#FFFFFF", ""),
                 substrate="Žluťoučký kůň \\ 🎨", object_height=0.000001,
                 texture=[("source", [("kind", "ARTWORK_LUMINANCE")]), ("levels", 8), ("invert", False),
                          ("threshold", 0)]),
        ([("slot", 255), ("role", "VARNISH"), ("mappingState", "SUPPORTED")],), "CUSTOM", "platen-é\"q",
        (7 * 25.4, 1.5e300, 123456789012345.6, 2.5e-8, -1, 0.3), 360, "missing:"),
}

# tests/rip/job_input_test.cpp: a DTF job on a bare 100 mm film platen (empty platen id) and a
# five-channel profile of the default ink system.
FIVE_CHANNELS = tuple([("slot", i + 1), ("role", r), ("mappingState", "UNVERIFIED")]
                      for i, r in enumerate(["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE"]))
CASES["job_input"] = hashed(
    "c" * 64, placement(1, 2, 20, 10, 0, False),
    settings(mode="DTF", ub=underbase(chokeMm=0.1),
             screening=[("method", "ORDERED"), ("lpi", R(0)), ("angleDeg", R(0)), ("dotShape", "ROUND"),
                        ("softFeelPct", R(10))]),
    FIVE_CHANNELS, "CUSTOM", "", (100, 100, 0, 0, 0, 0), 254, None)

# tests/db_records/rip_context_test.cpp: the sample job on the built-in A4 platen (210 x 297 mm,
# 5 mm margins) and the built-in ZUZUR profile (UV, six unverified channels), by print quality
# and its resolution, then by ICC text.
A4 = (210, 297, 5, 5, 5, 5)
for quality, dpi in [("DRAFT", 360), ("PRODUCTION", 720), ("CUSTOM", 720), ("HIGH_QUALITY", 1440),
                     ("FINE_DETAIL", 1440), ("PHOTO", 1440)]:
    CASES["rip_context_" + quality] = hashed(
        "e" * 64, placement(10, 20, 150, 100, 0, False),
        settings(quality=quality, garment=(None, "Black", None)), SIX_UNVERIFIED, "UV", "platen-a4", A4, dpi, None)
for icc_id, icc in [("icc-1", "icc-sha"), ("deleted", "missing:deleted"), ("", "missing:")]:
    CASES["rip_context_icc_" + (icc_id or "empty")] = hashed(
        "e" * 64, placement(10, 20, 150, 100, 0, False),
        settings(garment=(None, "Black", None), col=color(icc=icc_id)), SIX_UNVERIFIED, "UV", "platen-a4", A4, 720,
        icc)

if __name__ == "__main__":
    for name, text in CASES.items():
        print(name)
        print(text)
        print(hashlib.sha256(text.encode("utf-8")).hexdigest())
        print()
