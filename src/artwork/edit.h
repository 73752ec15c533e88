#pragma once
// Edge colour unmixing for background removal: kept pixels near the removed background that are
// a blend of artwork and background colour get the artwork colour back, with their alpha scaled
// by the artwork's share. One call handles one band of rows and writes nothing shared, so bands
// run on separate threads without locks and in any order with the same result.
#include <cstdint>
#include <span>
#include <vector>

namespace quorvex::artwork {

struct EdgeUnmixInput {
    std::span<const std::uint8_t> rgba;     // width × height × 4, colours before the background is cleared
    std::span<const std::uint8_t> mask;     // one byte per pixel: 1 background, 0 kept, other values locked
    std::span<const std::int8_t> offsets;   // (dx, dy) per pixel toward the nearest background; dx -128: none
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct EdgeChange {
    std::uint64_t index = 0;  // y × width + x
    std::uint8_t rgba[4] = {0, 0, 0, 0};
};

struct EdgeBandResult {
    std::vector<EdgeChange> changes;  // row-major order
    std::uint64_t unresolved = 0;     // blended edge pixels that found no artwork reference
};

// Rows band × rows_per_band up to min((band + 1) × rows_per_band, total_rows).
EdgeBandResult unmix_edge_band(const EdgeUnmixInput& in, std::uint32_t band, std::uint32_t rows_per_band,
                               std::uint32_t total_rows);

}  // namespace quorvex::artwork
