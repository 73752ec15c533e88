#pragma once
// One finished RIP run: the settings hash that names its raster, the raster's size, resolution and
// origin, its planes, the files it wrote, the ink estimate and when it finished. Stored compact in
// `job_rasters.result_json`, written indented to "result.json" in the run's cache folder.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"
#include "models/ink.h"

namespace quorvex::models {

struct ChannelCoverage {
    InkRole channel = InkRole::Unassigned;
    double coverage = 0.0;      // mean coverage before halftoning, 1 = full ink everywhere
    double estimated_ml = 0.0;  // ink for one print, millilitres

    bool operator==(const ChannelCoverage&) const = default;
};

struct RipResult {
    std::string settings_hash;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi = 0.0;
    double origin_x_mm = 0.0;
    double origin_y_mm = 0.0;
    std::vector<InkRole> channels;  // plane order
    std::string payload_path;
    std::string preview_composite;
    std::string preview_white;
    std::string preview_color;
    std::string preview_total;   // empty when the run made none
    std::string preview_height;  // raised-texture runs only
    std::string texture_file;    // raised-texture runs only
    std::vector<ChannelCoverage> coverage;
    std::string ripped_at;  // RFC 3339 UTC

    bool operator==(const RipResult&) const = default;
};

// Reads a stored result (the column or "result.json"); extra keys such as "stale" are skipped.
json::ReadResult<RipResult> rip_result_from_json(std::string_view text);

}  // namespace quorvex::models

template <>
struct quorvex::json::RecordTraits<quorvex::models::ChannelCoverage> {
    using C = quorvex::models::ChannelCoverage;
    static constexpr std::string_view name = "ChannelCoverage";
    static constexpr auto fields =
        std::make_tuple(field("channel", &C::channel), field("coverage", &C::coverage),
                        field("estimatedMl", &C::estimated_ml));
};

template <>
struct quorvex::json::RecordTraits<quorvex::models::RipResult> {
    using R = quorvex::models::RipResult;
    static constexpr std::string_view name = "RipResult";
    static constexpr auto fields = std::make_tuple(
        field("settingsHash", &R::settings_hash), field("widthPx", &R::width_px),
        field("heightPx", &R::height_px), field("dpi", &R::dpi), field("originXMm", &R::origin_x_mm),
        field("originYMm", &R::origin_y_mm), field("channels", &R::channels),
        field("payloadPath", &R::payload_path), field("previewComposite", &R::preview_composite),
        field("previewWhite", &R::preview_white), field("previewColor", &R::preview_color),
        field("previewTotal", &R::preview_total, default_if_missing),
        field("previewHeight", &R::preview_height, default_if_missing),
        field("textureFile", &R::texture_file, default_if_missing), field("coverage", &R::coverage),
        field("rippedAt", &R::ripped_at));
};

// Their readers and writers are compiled once, in rip_result.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::ChannelCoverage>;
extern template struct quorvex::json::RecordCodec<quorvex::models::RipResult>;
