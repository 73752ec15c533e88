/*
 * Finds a picture's resolution by walking its container: PNG chunks, JPEG segments or the first
 * TIFF directory. read_embedded_dpi picks the walker by format, and the JPEG walker hands an EXIF
 * payload to read_tiff_resolution, so TIFF and EXIF share the same unit rules. Positions are
 * checked against the span before they are read, and results come out in dots per inch whatever
 * unit the file uses.
 */
#include "image/dpi.h"

#include <cstring>

namespace quorvex::image {
namespace {

std::uint32_t dpi_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::optional<Dpi> read_png(std::span<const std::uint8_t> d) {
    if (!has_png_signature(d)) return std::nullopt;
    std::uint64_t pos = 8;
    while (pos + 8 <= d.size()) {
        const std::uint32_t len = dpi_be32(&d[pos]);
        const std::uint8_t* type = &d[pos + 4];
        if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
        if (std::memcmp(type, "pHYs", 4) == 0) {
            // From the chunk's start, x lies at 8, y at 12 and the unit byte at 16, so 17 bytes
            // must be present. The chunk's CRC is not checked.
            if (len != 9 || pos + 17 > d.size()) return std::nullopt;
            if (d[pos + 16] != 1) return std::nullopt;
            // Pixels per metre times 0.0254 metres per inch: 11811 gives 299.9994.
            const double x = dpi_be32(&d[pos + 8]) * 0.0254;
            const double y = dpi_be32(&d[pos + 12]) * 0.0254;
            if (!(x > 0) || !(y > 0)) return std::nullopt;
            return Dpi{x, y};
        }
        // Length, type and CRC add 12 bytes to the data. In 64 bits a length near 2^32 cannot wrap
        // `pos` back into the file; it just ends the loop.
        pos += std::uint64_t{len} + 12;
    }
    return std::nullopt;
}

std::optional<Dpi> read_jpeg(std::span<const std::uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    std::optional<Dpi> found;
    std::size_t pos = 2;
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF) break;
        const std::uint8_t marker = d[pos + 1];
        // These markers stand alone, with no length field after them, so only their two bytes are
        // skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        // A marker may be preceded by extra 0xFF fill bytes; moving one byte on lets the last of
        // them start the marker.
        if (marker == 0xFF) {
            pos += 1;
            continue;
        }
        // At the end of the image or the start of the scan the header segments are over, and what
        // was found so far is the answer.
        if (marker == 0xD9 || marker == 0xDA) break;
        // The stored length counts its own two bytes, so a value below 2 is malformed and would
        // wrap `len - 2`.
        const std::size_t len = be16(&d[pos + 2]);
        if (len < 2) break;
        // A segment running past the data makes the whole file untrustworthy.
        if (pos + 2 + len > d.size()) return std::nullopt;
        const std::span<const std::uint8_t> payload = d.subspan(pos + 4, len - 2);
        if (marker == 0xE0 && payload.size() >= 12 && std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
            const std::uint8_t units = payload[7];
            const std::uint16_t x = be16(&payload[8]);
            const std::uint16_t y = be16(&payload[10]);
            // Returning here lets a JFIF density win over an EXIF one found earlier. Units 0 gives
            // only an aspect ratio, so the walk goes on and EXIF may still answer.
            if (units == 1 && x != 0 && y != 0) return Dpi{double(x), double(y)};
            // Dots per centimetre: 118 becomes 299.72 per inch.
            if (units == 2 && x * 2.54 > 0 && y * 2.54 > 0) return Dpi{x * 2.54, y * 2.54};
        } else if (marker == 0xE1 && payload.size() > 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            if (!found) found = read_tiff_resolution(payload.subspan(6));
        }
        pos += 2 + len;
    }
    return found;
}

// Reads numbers in the file's byte order. u16 and u32 do no bounds check of their own, so callers
// ask fits first; offsets come from 32-bit fields, so its 64-bit sum does not wrap.
struct TiffReader {
    std::span<const std::uint8_t> d;
    bool little;
    bool fits(std::uint64_t at, std::uint64_t n) const { return at + n <= d.size(); }
    std::uint16_t u16(std::uint64_t at) const {
        return little ? static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)) : be16(&d[at]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        if (!little) return dpi_be32(&d[at]);
        return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) | (std::uint32_t{d[at + 2]} << 16) |
               (std::uint32_t{d[at + 3]} << 24);
    }
};

}  // namespace

std::optional<Dpi> read_tiff_resolution(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::nullopt;
    TiffReader r{bytes, false};
    if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 0x2A && bytes[3] == 0) {
        r.little = true;
    } else if (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 0x2A) {
        r.little = false;
    } else {
        return std::nullopt;
    }
    const std::uint64_t ifd = r.u32(4);
    if (!r.fits(ifd, 2)) return std::nullopt;
    const std::uint16_t count = r.u16(ifd);
    if (count == 0) return std::nullopt;
    std::optional<double> x, y;
    // TIFF's default unit, the inch, holds when tag 296 is missing.
    std::uint32_t unit = 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + 12ull * i;
        if (!r.fits(entry, 12)) return std::nullopt;
        const std::uint16_t tag = r.u16(entry);
        const std::uint16_t type = r.u16(entry + 2);
        // Tags 282 and 283 are the x and y resolution. A rational takes eight bytes, too many for
        // the entry's value field, which therefore holds an offset from the start of `bytes`.
        if ((tag == 282 || tag == 283) && type == 5) {
            const std::uint64_t at = r.u32(entry + 8);
            if (!r.fits(at, 8)) return std::nullopt;
            const std::uint32_t num = r.u32(at), den = r.u32(at + 4);
            if (den != 0) (tag == 282 ? x : y) = double(num) / double(den);
        } else if (tag == 296 && type == 3) {
            // A 16-bit value sits in the first two bytes of the four-byte value field in either
            // byte order.
            unit = r.u16(entry + 8);
        }
    }
    if (!x) return std::nullopt;
    double factor;
    if (unit == 2) {
        factor = 1.0;
    } else if (unit == 3) {
        factor = 2.54;
    } else {
        return std::nullopt;
    }
    const double dx = *x * factor;
    // A lone x resolution serves both axes, while a lone y was already turned away above.
    const double dy = (y ? *y : *x) * factor;
    if (!(dx > 0) || !(dy > 0)) return std::nullopt;
    return Dpi{dx, dy};
}

std::optional<Dpi> read_embedded_dpi(std::span<const std::uint8_t> bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return read_png(bytes);
        case ImageFormat::Jpeg:
            return read_jpeg(bytes);
        case ImageFormat::Tiff:
            return read_tiff_resolution(bytes);
        case ImageFormat::Gif:
        case ImageFormat::WebP:
        case ImageFormat::Bmp:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quorvex::image
