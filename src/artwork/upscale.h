#pragma once
// Artwork upscaling: the effective resolution of an artwork at its placed width, the pixel size
// that reaches a target resolution (capped at 12000 px on the long side), and the resampled copy
// (Lanczos3 through libvips) stored as a new artwork. Resampling adds no detail; the texts say so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/artwork.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::artwork {

class ArtworkService;

inline constexpr double soft_threshold_dpi = 150.0;
inline constexpr std::uint32_t upscale_long_side_cap = 12000;

struct ResolutionReport {
    std::uint32_t source_width_px = 0;
    std::uint32_t source_height_px = 0;
    double placed_width_mm = 0.0;
    double placed_height_mm = 0.0;  // echoed only
    double effective_dpi = 0.0;     // 0 when the artwork has no placed width
    bool below_soft_threshold = false;
    std::string verdict;
};

struct UpscalePlan {
    ResolutionReport report;
    bool will_resample = false;
    std::optional<std::uint32_t> target_width_px;
    std::optional<std::uint32_t> target_height_px;
    bool capped = false;
    std::string note;
    double target_dpi = 0.0;
};

struct UpscaleTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool capped = false;
    std::string note;
};

// The target pixel size for `target_dpi` at `placed_width_mm`, or the refusal text.
std::variant<UpscaleTarget, std::string> upscale_target_size(std::uint32_t width, std::uint32_t height,
                                                             double placed_width_mm, double target_dpi);

// The plan from the artwork's record alone; reads no file. Runs on the calling thread.
Result<UpscalePlan> plan_upscale(Guarded<db::Connection>& db, std::string_view id, double placed_width_mm,
                                 double placed_height_mm, double target_dpi);

// Resamples the stored original to the target size and stores it as "<stem>-resampled.png" with
// the source's resolution scaled by the width factor, or answers the artwork that already holds
// those exact bytes. A failed store is also written to the activity log as
// "upscale_artwork("<source file name>"): <error>". Runs on the calling (blocking) thread.
Result<models::ArtworkRecord> upscale_artwork(ArtworkService& service, std::string_view id,
                                              double placed_width_mm, double target_dpi);

}  // namespace quorvex::artwork

namespace quorvex::json {

template <>
struct RecordTraits<artwork::ResolutionReport> {
    using R = artwork::ResolutionReport;
    static constexpr std::string_view name = "ResolutionReport";
    static constexpr auto fields = std::make_tuple(
        field("sourceWidthPx", &R::source_width_px), field("sourceHeightPx", &R::source_height_px),
        field("placedWidthMm", &R::placed_width_mm), field("placedHeightMm", &R::placed_height_mm),
        field("effectiveDpi", &R::effective_dpi), field("belowSoftThreshold", &R::below_soft_threshold),
        field("verdict", &R::verdict));
};

template <>
struct RecordTraits<artwork::UpscalePlan> {
    using P = artwork::UpscalePlan;
    static constexpr std::string_view name = "UpscalePlan";
    static constexpr auto fields = std::make_tuple(
        field("report", &P::report), field("willResample", &P::will_resample),
        field("targetWidthPx", &P::target_width_px), field("targetHeightPx", &P::target_height_px),
        field("capped", &P::capped), field("note", &P::note), field("targetDpi", &P::target_dpi));
};

}  // namespace quorvex::json
