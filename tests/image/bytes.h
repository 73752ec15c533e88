/*
 * Builds byte vectors for the image tests: small helpers append text and fixed-width integers to
 * the caller's vector, and the PNG, JPEG and TIFF builders are layered on them. Length fields are
 * derived from the payload, so a malformed file is made by editing or extending the result.
 */
#pragma once
// Builders of small binary fixtures (PNG chunks, JPEG segments, TIFF directories).
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace quorvex::image::testbytes {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
inline void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
}
inline void be32(Bytes& out, std::uint32_t v) {
    append(out, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void be16(Bytes& out, std::uint16_t v) {
    append(out, {std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void le32(Bytes& out, std::uint32_t v) {
    append(out, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
inline void le16(Bytes& out, std::uint16_t v) {
    append(out, {std::uint8_t(v), std::uint8_t(v >> 8)});
}

// A chunk with a zero CRC (readers here do not check it).
inline void png_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    // The length counts the data alone, so a chunk takes its data size plus 12 bytes.
    be32(out, static_cast<std::uint32_t>(data.size()));
    append(out, type);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, 0);
}

// Yields 33 bytes, 8 of signature and 25 of IHDR, so the next chunk starts at offset 33.
inline Bytes png_header(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    append(out, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    append(ihdr, {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", ihdr);
    return out;
}

inline Bytes phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes d;
    be32(d, x);
    be32(d, y);
    d.push_back(unit);
    return d;
}

// A JPEG segment: FF marker, length, payload.
inline void jpeg_segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
    append(out, {0xFF, marker});
    // The length includes its own two bytes: the 14-byte jfif payload is written as 16.
    be16(out, static_cast<std::uint16_t>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
}

inline Bytes jfif(std::uint8_t units, std::uint16_t x, std::uint16_t y) {
    Bytes p;
    // The explicit length keeps the terminating zero, which belongs to the identifier.
    append(p, std::string_view("JFIF\0", 5));
    append(p, {1, 2, units});
    be16(p, x);
    be16(p, y);
    append(p, {0, 0});
    return p;
}

struct TiffEntry {
    std::uint16_t tag, type;
    // A 16-bit value lands in the first two bytes of the little-endian field; for a rational,
    // value is an offset from the start of the structure.
    std::uint32_t count, value;
};

// A little-endian TIFF structure: header, one IFD, then the rationals it points to.
inline Bytes tiff_le(const std::vector<TiffEntry>& entries,
                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& rationals,
                     std::uint32_t* rational_base = nullptr) {
    Bytes out;
    append(out, {'I', 'I', 0x2A, 0});
    le32(out, 8);
    le16(out, static_cast<std::uint16_t>(entries.size()));
    // Header, entry count, 12 bytes per entry and the next-IFD offset: 26 for one entry, 38 for
    // two. Each rational then takes 8 bytes.
    const std::uint32_t base = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    if (rational_base) *rational_base = base;
    for (const auto& e : entries) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, e.count);
        le32(out, e.value);
    }
    le32(out, 0);
    for (const auto& [n, d] : rationals) {
        le32(out, n);
        le32(out, d);
    }
    return out;
}

}  // namespace quorvex::image::testbytes
