/*
 * Turns RGBA pixels into stepped gray heights, one output row at a time, and describes those steps
 * in a JSON manifest. Rows come from the artwork itself or from a separate texture sampled through
 * the same frame. The manifest's pass thresholds use the rounding of the pixel heights, so the two
 * formulas must change together.
 */
#include "rip/texture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>

namespace quorvex::rip {
namespace {

unsigned effective_levels(std::uint8_t levels) {
    return std::clamp<unsigned>(levels, 1, 8);
}

// JSON has no NaN or infinity, so such values become null.
json::Value real_or_null(double v) {
    return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

}  // namespace

std::uint8_t texture_height(const TextureParams& p, const std::uint8_t* px) {
    unsigned y = (299u * px[0] + 587u * px[1] + 114u * px[2] + 500u) / 1000u;
    // Inverting before alpha is applied keeps fully transparent pixels at 0 instead of raising
    // them to full height.
    if (p.invert) y = 255 - y;
    const unsigned v = (px[3] * y + 127u) / 255u;
    if (v == 0 || v < p.threshold) return 0;
    const unsigned levels = effective_levels(p.levels);
    // Rounds up, so any v that gets here reaches at least step 1. With 4 levels, v = 63 gives k =
    // 1 and gray 64, while v = 64 gives k = 2 and gray 128.
    const unsigned k = std::min((v * levels + 254u) / 255u, levels);
    return static_cast<std::uint8_t>((k * 255u + levels / 2) / levels);
}

void texture_row(const TextureParams& p, const RgbaRaster* texture, const PixelFrame& frame,
                 std::uint32_t row, std::span<const std::uint8_t> artwork_row, std::span<std::uint8_t> out) {
    const std::size_t width = out.size();
    std::vector<std::uint8_t> sampled;
    const std::uint8_t* source = artwork_row.data();
    if (texture) {
        sampled.resize(width * 4);
        // sample_row requires exactly frame.width_px × 4 bytes, so `out` must hold width_px
        // entries. Without a texture, artwork_row must supply 4 bytes per entry instead.
        sample_row(*texture, frame, row, sampled);
        source = sampled.data();
    }
    for (std::size_t x = 0; x < width; ++x) out[x] = texture_height(p, source + x * 4);
}

json::Value build_texture_manifest(const TextureParams& p, std::uint32_t width_px, std::uint32_t height_px,
                                   bool mirrored, bool varnish_in_payload, double dpi, double width_mm,
                                   double height_mm, double origin_x_mm, double origin_y_mm) {
    const unsigned levels = effective_levels(p.levels);
    json::Value passes = json::Value::array();
    for (unsigned pass = 1; pass <= p.levels; ++pass) {
        // With 4 levels the thresholds are 64, 128, 191 and 255; a pixel at gray 128 belongs to
        // passes 1 and 2.
        passes.push_back({{"minGray", (pass * 255u + levels / 2) / levels}, {"pass", pass}});
    }
    const char* source = p.source == TextureSourceKind::ArtworkLuminance ? "artwork lightness"
                         : p.source == TextureSourceKind::Image          ? "separate grayscale image"
                                                                         : "painted brush mask";
    json::Value doc = json::Value::object();
    doc["dpi"] = real_or_null(dpi);
    doc["heightMm"] = real_or_null(height_mm);
    doc["heightPx"] = height_px;
    doc["invert"] = p.invert;
    doc["label"] =
        "Raised-texture height map for your printer's own software. Not print data from this app; no varnish "
        "was sent. Pass k = every pixel at gray >= step k.";
    doc["levels"] = p.levels;
    doc["mirrored"] = mirrored;
    doc["originXMm"] = real_or_null(origin_x_mm);
    doc["originYMm"] = real_or_null(origin_y_mm);
    doc["passes"] = std::move(passes);
    doc["source"] = source;
    doc["threshold"] = p.threshold;
    doc["varnishInPayload"] = varnish_in_payload;
    doc["varnishNote"] =
        varnish_in_payload
            ? "The RIP output also carries ONE varnish plane (density follows height). It is not raised "
              "height by itself."
            : "This printer profile has no varnish channel; nothing in the RIP output uses this file.";
    doc["widthMm"] = real_or_null(width_mm);
    doc["widthPx"] = width_px;
    return doc;
}

Status write_output_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(AppError::io_errno(errno));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out before the check; otherwise a late write error would surface only
    // in the destructor, which reports nothing.
    out.flush();
    if (!out) return fail(AppError::io_errno(errno));
    return {};
}

}  // namespace quorvex::rip
