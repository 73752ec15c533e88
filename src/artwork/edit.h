#pragma once
// Artwork clean-up on one 8-bit RGBA raster: background removal (a flat colour, optionally only
// where it touches the border, optionally with colour unmixing of the blended fringe), pure-white
// protection, defringe, feather and auto-trim. Pure computation: no files, no database. The
// unmix, defringe and feather stages split their work over worker threads started and joined
// inside one call; the result never depends on the number of threads.
//
// Edge colour unmixing: kept pixels near the removed background that are a blend of artwork and
// background colour get the artwork colour back, with their alpha scaled by the artwork's share.
// One call of unmix_band handles one band of rows and writes nothing shared, so bands run on
// separate threads without locks and in any order with the same result.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "image/raster.h"

namespace quorvex::artwork {

// The largest colour distance between two RGB triples: √(3 · 255²).
inline constexpr double max_colour_distance = 441.6729559300637;
// Clean-up worker threads at most, one band of rows each.
inline constexpr unsigned max_edit_threads = 16;

enum class RemovalKind : std::uint8_t { AutoEdge, White, Color };

// What counts as background: the dominant border colour, white, or a "#rgb" / "#rrggbb" colour.
struct RemovalTarget {
    RemovalKind kind = RemovalKind::White;
    std::optional<std::string> hex;  // COLOR only

    bool operator==(const RemovalTarget&) const = default;
};

struct ArtworkProcessOps {
    std::optional<RemovalTarget> remove_background;  // none: no removal (and no unmix)
    double tolerance = 0.0;                          // percent of max_colour_distance, 0..100
    std::uint32_t feather_px = 0;                    // 0: no feather; capped at 64
    bool defringe = false;
    bool auto_trim = false;
    bool unmix_edges = false;          // with remove_background only
    bool edge_connected_only = false;  // with remove_background only
    bool protect_pure_white = false;

    bool operator==(const ArtworkProcessOps&) const = default;
};

struct BackgroundModel {
    std::uint8_t colour[3] = {0, 0, 0};
    double inner = 0.0;                // closer than this: background
    double outer = 0.0;                // 1.25 × inner; between the two the alpha ramps down
    std::vector<std::uint8_t> region;  // edge_connected_only: 1 where removal may act; empty otherwise
};

// The part of the incoming raster that was kept, in its pixels.
struct KeptRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const KeptRegion&) const = default;
};

// Runs the selected stages in their fixed order (removal, pure-white protection, defringe,
// feather, auto-trim), editing `raster` in place; auto-trim may replace it with a crop. On error
// the raster may be partly edited and must be dropped. `threads` 0 means one per available
// processor (at most max_edit_threads); the result is the same for every thread count.
// Errors: InvalidInput with the refusal text (tolerance, colour, border colour, nothing left).
Result<KeptRegion> apply_artwork_ops(image::RgbaRaster& raster, const ArtworkProcessOps& ops,
                                     unsigned threads = 0);

// The background colour, thresholds and (edge_connected_only) the border-connected region.
Result<BackgroundModel> resolve_background_model(const image::RgbaRaster& raster, const RemovalTarget& target,
                                                 bool edge_connected_only, double tolerance);

// The removal ramp: alpha 0 closer than `inner`, scaled down between `inner` and `outer`. Rows
// are split over `threads` (0: one per processor); each pixel is its own.
void remove_background_pixels(const BackgroundModel& model, image::RgbaRaster& raster, unsigned threads = 0);

// Two hexadecimal digits (either case) at `position`; none when they are not both hex digits.
std::optional<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t position);

// The three stages after removal, each on its own; exposed for tests and benchmarks.
void protect_pure_white(image::RgbaRaster& raster);
void defringe(image::RgbaRaster& raster, unsigned threads = 0);
void feather(image::RgbaRaster& raster, std::uint32_t radius, unsigned threads = 0);

struct EdgeUnmixInput {
    std::span<const std::uint8_t> rgba;    // width × height × 4, colours before the background is cleared
    std::span<const std::uint8_t> mask;    // one byte per pixel: 1 background, 0 kept, other values locked
    std::span<const std::int8_t> offsets;  // (dx, dy) per pixel toward the nearest background; dx -128: none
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

// The stages of unmixing one blended edge pixel, in their order; exposed for tests.
namespace unmix {

struct Rgb {
    double r, g, b;
};

// The background behind an edge pixel whose nearest background pixel is (bx, by): the mean
// colour of the true background pixels (mask 1) in the 3 × 3 around it; none when it has none.
std::optional<Rgb> background_estimate(const EdgeUnmixInput& in, std::int64_t bx, std::int64_t by);

// An edge pixel (x, y), the unit step (ux, uy) toward its nearest background, the background's
// colour, the pixel's colour difference from it and that difference's length (not 0).
struct Ray {
    std::int64_t x, y;
    double ux, uy;
    Rgb bg;
    Rgb difference;
    double dist;
};

// The transition test: over up to three steps toward the background the colour falls steadily
// (each step by at least the step drop) and reaches the background band, or meets the mask.
bool falls_toward_background(const EdgeUnmixInput& in, const Ray& ray);

// The artwork colour the pixel is a blend of, as the coverage it implies (the least found).
struct Reference {
    bool found = false;
    bool near_opaque =
        false;  // an opaque pixel in the colour's direction, too close to the background to use
    double coverage = 0;
};
// Searches three rays away from the background (straight, and 0.61 rad to either side).
Reference ray_reference(const EdgeUnmixInput& in, const Ray& ray);
// Lowers or sets `ref` from a purer opaque reference within three pixels, in plain sight (no
// masked pixel on the line to it).
void neighbourhood_reference(const EdgeUnmixInput& in, const Ray& ray, Reference& ref);

// The pixel's unmixed colour and alpha: the coverage, raised to what the distance from the
// background needs; none when the pixel comes out fully covered (nothing to change) or bare.
std::optional<std::array<std::uint8_t, 4>> unmixed_colour(Rgb bg, Rgb difference, double coverage,
                                                          double pixel_alpha);

}  // namespace unmix

// Rows band × rows_per_band up to min((band + 1) × rows_per_band, total_rows).
EdgeBandResult unmix_band(const EdgeUnmixInput& in, std::uint32_t band, std::uint32_t rows_per_band,
                          std::uint32_t total_rows);

// The removal stage with colour unmixing: the core mask and the nearest-background field are
// built from the unedited raster, the bands are unmixed on worker threads, then the removal ramp
// runs and the unmixed pixels are applied in band order.
void remove_background_with_unmix(const BackgroundModel& model, image::RgbaRaster& raster,
                                  unsigned threads = 0);

}  // namespace quorvex::artwork

template <>
struct quorvex::json::EnumTraits<quorvex::artwork::RemovalKind> {
    static constexpr std::array<std::string_view, 3> names{"AUTO_EDGE", "WHITE", "COLOR"};
};
