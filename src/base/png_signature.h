#pragma once
// The eight bytes every PNG file begins with: the one test of "is this a PNG" for callers that
// write or store a picture without decoding it.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace quorvex {

inline constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

inline bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin());
}

}  // namespace quorvex
