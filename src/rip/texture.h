#pragma once
// The raised texture: a stepped height map (one byte per output pixel, levels + 1 values) from
// the artwork's lightness or from a separate picture stretched over the artwork box, and the
// "texture.json" description of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"
#include "rip/sampler.h"

namespace quorvex::rip {

enum class TextureSourceKind : std::uint8_t { ArtworkLuminance, Image, BrushMask };

// The job's raised-texture settings.
struct TextureParams {
    TextureSourceKind source = TextureSourceKind::ArtworkLuminance;
    std::uint8_t levels = 4;
    bool invert = false;
    std::uint8_t threshold = 0;
};

// Height of one pixel from its R, G, B, A.
std::uint8_t texture_height(const TextureParams& params, const std::uint8_t* rgba);

// Row `row` of the height map into `out` (width bytes). With `texture`, that picture is sampled
// through `frame`; otherwise `artwork_row` (after the mask erase) is used.
void texture_row(const TextureParams& params, const RgbaRaster* texture, const PixelFrame& frame,
                 std::uint32_t row, std::span<const std::uint8_t> artwork_row, std::span<std::uint8_t> out);

// The "texture.json" document (keys sorted, as the JSON value keeps them).
json::Value build_texture_manifest(const TextureParams& params, std::uint32_t width_px,
                                   std::uint32_t height_px, bool mirrored, bool varnish_in_payload,
                                   double dpi, double width_mm, double height_mm, double origin_x_mm,
                                   double origin_y_mm);

// Writes `text` to `path`, replacing any earlier file (I/O error on failure).
Status write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvex::rip
