#pragma once
// Deep preflight: one artwork measured as it will print, at its placed size in millimetres and
// the printer's resolution in dots per inch. Thin strokes (under 2 and 4 printer dots), pure and
// near white, semi-transparent and feathered areas, visible pixels on the borders, blur, and two
// coarse heat maps. The analysis is a pure computation bounded by fixed caps (a 4096-pixel
// analysis grid, a 1024-pixel blur image, 96-cell heat maps); it shares nothing, takes no lock and
// may run on several threads at once. Reports are cached on disk as one JSON file per inputs hash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "image/decode.h"

namespace quorvex::artwork {

// The analysis caps, in pixels or cells on the longer side.
inline constexpr std::uint32_t preflight_grid_max_side = 4096;
inline constexpr std::uint32_t preflight_blur_max_side = 1024;
inline constexpr std::uint32_t preflight_heat_max_side = 96;
// Part of the inputs hash: reports of an earlier analysis are never reused.
inline constexpr int preflight_algorithm_version = 4;

enum class BlurClassification : std::uint8_t { Sharp, Soft, LikelyBlurry, Undetermined };

struct BlurReport {
    double variance_of_laplacian = 0.0;
    BlurClassification classification = BlurClassification::Undetermined;
    std::uint32_t analysis_max_side_px = 0;  // longer side of the blur image
    std::uint32_t ink_sample_px = 0;         // Laplacian samples taken
    double ink_sample_pct = 0.0;             // of the blur image's inner pixels

    bool operator==(const BlurReport&) const = default;
};

struct ThinLineBand {
    std::uint32_t max_dots = 0;
    double max_width_mm = 0.0;
    std::uint32_t feature_count = 0;  // components narrower than max_dots
    double ink_area_pct = 0.0;        // their share of all ink pixels

    bool operator==(const ThinLineBand&) const = default;
};

struct ThinLineReport {
    double target_dpi = 0.0;
    std::uint32_t analysis_width_px = 0;
    std::uint32_t analysis_height_px = 0;
    bool downsampled = false;          // the analysis grid is coarser than the dot grid
    bool source_undersampled = false;  // the source has more pixels than the grid on some axis
    std::uint32_t total_features = 0;  // connected ink components
    std::uint64_t total_ink_px = 0;
    std::optional<double> min_stroke_width_mm;
    ThinLineBand band_2_dots;
    ThinLineBand band_4_dots;

    bool operator==(const ThinLineReport&) const = default;
};

struct VisualPreflightReport {
    std::uint64_t non_transparent_px = 0;
    std::uint64_t semi_transparent_px = 0;  // alpha 1..254
    std::optional<double> semi_transparent_pct;
    std::uint64_t soft_area_px = 0;  // semi-transparent and more than 2 pixels from any opaque one
    std::optional<double> soft_area_pct;
    std::uint32_t edge_top_px = 0;  // alpha >= 8 on each border
    std::uint32_t edge_bottom_px = 0;
    std::uint32_t edge_left_px = 0;
    std::uint32_t edge_right_px = 0;
    std::uint32_t source_width_px = 0;
    std::uint32_t source_height_px = 0;
    std::uint32_t heat_width = 0;
    std::uint32_t heat_height = 0;
    std::vector<std::uint8_t> heat_semi_transparent;  // heat_width × heat_height, row by row
    std::vector<std::uint8_t> heat_thin_lines;

    bool operator==(const VisualPreflightReport&) const = default;
};

struct DeepPreflightReport {
    std::string artwork_sha256;
    std::string inputs_hash;
    BlurReport blur;
    ThinLineReport thin_lines;
    image::PureWhiteReport pure_white;
    VisualPreflightReport visual;
    std::string generated_at;  // RFC 3339 UTC, when the analysis finished

    bool operator==(const DeepPreflightReport&) const = default;
};

// The whole analysis. `width_mm` and `height_mm` must be above 0. Runs the thin-line analysis on
// the calling thread and three independent measurements on three helper threads, joined before
// it returns. Fails only when the inputs hash cannot be written (a Serialization error) or the
// blur copy cannot be made (an Image error).
Result<DeepPreflightReport> analyze_deep_preflight(const image::DecodedImage& image,
                                                   std::string_view artwork_sha256, double width_mm,
                                                   double height_mm, double target_dpi);

// The lower-case hex SHA-256 of the compact JSON {"artwork_sha256", "width_mm", "height_mm",
// "target_dpi", "algorithm_version"}; it names the report in the cache. A size or resolution that
// is not finite cannot be written: Serialization error.
Result<std::string> preflight_inputs_hash(std::string_view artwork_sha256, double width_mm, double height_mm,
                                          double target_dpi);

// One band of the stroke figures from the per-label erosion depths (0: thick) and pixel counts.
ThinLineBand measure_thin_line_band(std::uint32_t max_dots, std::span<const std::uint32_t> depths,
                                    std::span<const std::uint64_t> pixel_counts, double dots_per_px,
                                    double target_dpi, std::uint64_t total_ink_px);

// A heat map of heat_width × heat_height cells over a 0/1 mask of mask_width × mask_height: 0 for
// a cell without hits, else min(255, round(hits × 191 / pixels + 64)).
std::vector<std::uint8_t> build_heat_grid(std::span<const std::uint8_t> mask, std::uint32_t mask_width,
                                          std::uint32_t mask_height, std::uint32_t heat_width,
                                          std::uint32_t heat_height);

// The cached report named `inputs_hash` in `cache_dir`, when the file reads as a report that
// names that same hash; none otherwise (missing, unreadable, damaged or for another hash).
std::optional<DeepPreflightReport> read_preflight_cache(const std::filesystem::path& cache_dir,
                                                        std::string_view inputs_hash);

// Writes the report, pretty printed, as <inputs hash>.json in `cache_dir` (created when missing)
// through a partial file renamed over the final name, so a reader never meets half a report.
// Failures are only logged.
void write_preflight_cache(const std::filesystem::path& cache_dir, const DeepPreflightReport& report);

}  // namespace quorvex::artwork

namespace quorvex::json {

template <>
struct EnumTraits<artwork::BlurClassification> {
    static constexpr std::array<std::string_view, 4> names{"SHARP", "SOFT", "LIKELY_BLURRY", "UNDETERMINED"};
};

template <>
struct RecordTraits<artwork::BlurReport> {
    using B = artwork::BlurReport;
    static constexpr std::string_view name = "BlurReport";
    static constexpr auto fields = std::make_tuple(
        field("varianceOfLaplacian", &B::variance_of_laplacian), field("classification", &B::classification),
        field("analysisMaxSidePx", &B::analysis_max_side_px), field("inkSamplePx", &B::ink_sample_px),
        field("inkSamplePct", &B::ink_sample_pct));
};

template <>
struct RecordTraits<artwork::ThinLineBand> {
    using B = artwork::ThinLineBand;
    static constexpr std::string_view name = "ThinLineBand";
    static constexpr auto fields =
        std::make_tuple(field("maxDots", &B::max_dots), field("maxWidthMm", &B::max_width_mm),
                        field("featureCount", &B::feature_count), field("inkAreaPct", &B::ink_area_pct));
};

template <>
struct RecordTraits<artwork::ThinLineReport> {
    using T = artwork::ThinLineReport;
    static constexpr std::string_view name = "ThinLineReport";
    static constexpr auto fields = std::make_tuple(
        field("targetDpi", &T::target_dpi), field("analysisWidthPx", &T::analysis_width_px),
        field("analysisHeightPx", &T::analysis_height_px), field("downsampled", &T::downsampled),
        field("sourceUndersampled", &T::source_undersampled), field("totalFeatures", &T::total_features),
        field("totalInkPx", &T::total_ink_px), field("minStrokeWidthMm", &T::min_stroke_width_mm),
        field("band2Dots", &T::band_2_dots), field("band4Dots", &T::band_4_dots));
};

template <>
struct RecordTraits<image::PureWhiteReport> {
    using P = image::PureWhiteReport;
    static constexpr std::string_view name = "PureWhiteReport";
    static constexpr auto fields = std::make_tuple(
        field("sourceWidthPx", &P::source_width_px), field("sourceHeightPx", &P::source_height_px),
        field("nonTransparentPx", &P::non_transparent_px), field("pureWhitePx", &P::pure_white_px),
        field("pureWhitePct", &P::pure_white_pct), field("nearWhitePx", &P::near_white_px),
        field("nearWhitePct", &P::near_white_pct), field("nearWhiteMin", &P::near_white_min));
};

template <>
struct RecordTraits<artwork::VisualPreflightReport> {
    using V = artwork::VisualPreflightReport;
    static constexpr std::string_view name = "VisualPreflightReport";
    static constexpr auto fields = std::make_tuple(
        field("nonTransparentPx", &V::non_transparent_px),
        field("semiTransparentPx", &V::semi_transparent_px),
        field("semiTransparentPct", &V::semi_transparent_pct), field("softAreaPx", &V::soft_area_px),
        field("softAreaPct", &V::soft_area_pct), field("edgeTopPx", &V::edge_top_px),
        field("edgeBottomPx", &V::edge_bottom_px), field("edgeLeftPx", &V::edge_left_px),
        field("edgeRightPx", &V::edge_right_px), field("sourceWidthPx", &V::source_width_px),
        field("sourceHeightPx", &V::source_height_px), field("heatWidth", &V::heat_width),
        field("heatHeight", &V::heat_height), field("heatSemiTransparent", &V::heat_semi_transparent),
        field("heatThinLines", &V::heat_thin_lines));
};

template <>
struct RecordTraits<artwork::DeepPreflightReport> {
    using D = artwork::DeepPreflightReport;
    static constexpr std::string_view name = "DeepPreflightReport";
    static constexpr auto fields = std::make_tuple(
        field("artworkSha256", &D::artwork_sha256), field("inputsHash", &D::inputs_hash),
        field("blur", &D::blur), field("thinLines", &D::thin_lines), field("pureWhite", &D::pure_white),
        field("visual", &D::visual), field("generatedAt", &D::generated_at));
};

}  // namespace quorvex::json
