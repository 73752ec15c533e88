#pragma once
// Pictures for the page tests: solid or two-toned artworks written as PNG files, and a page
// decoded back into pixels with the resolution it states.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "models/shop.h"

namespace quorvex::driver_print::testing {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    double dpi_x = 0;  // from pHYs; 0 when absent
    double dpi_y = 0;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &rgba[(std::size_t{y} * width + x) * 4];
    }
};

// A w × h artwork whose left half is (r, g, b, a) and right half opaque black.
void write_artwork(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b, std::uint8_t a);
Picture decode_png(std::span<const std::uint8_t> png);
Picture decode_png_file(const std::filesystem::path& path);

// A platen whose printable area is exactly width × height mm (margins 0).
models::PlatenData area(double width_mm, double height_mm);

}  // namespace quorvex::driver_print::testing

namespace quorvex::testing {
class CupsBench;
}

namespace quorvex::driver_print::testing {

// A GT-3 driver queue whose device is the file `out`: CUPS passes the page through unchanged
// (a pass-through filter, since a raw queue writes nothing to a file device), so `out` holds
// the last page printed.
void add_file_queue(quorvex::testing::CupsBench& cups, const std::string& name,
                    const std::filesystem::path& out);

}  // namespace quorvex::driver_print::testing
