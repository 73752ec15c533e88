#pragma once
// Small fixtures shared by the RIP suites: pictures written as real PNG files, the Debian CMYK
// profile, and plain-row helpers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rip/sampler.h"

namespace quorvex::rip::testing {

inline const std::filesystem::path default_cmyk_profile{"/usr/share/color/icc/ghostscript/default_cmyk.icc"};
inline const std::filesystem::path srgb_profile{"/usr/share/color/icc/sRGB.icc"};

// Writes an 8-bit RGBA PNG through libpng.
void write_rgba_png(const std::filesystem::path& path, const RgbaRaster& raster);

RgbaRaster solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a);

// Reads a greyscale 8-bit PNG through libpng (which checks every chunk's CRC); throws on error.
struct GreyPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
GreyPicture read_grey_png(const std::filesystem::path& path);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// What a shell command prints on its standard output (the independent Python checks).
std::string run_command(const std::string& command);

// Pixel i of a packed 1-bit row.
inline bool dot(const std::vector<std::uint8_t>& packed, std::size_t i) {
    return (packed[i / 8] >> (7 - i % 8)) & 1;
}

}  // namespace quorvex::rip::testing
