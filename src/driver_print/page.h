#pragma once
// The page the system print path hands to the spooler: the platen's printable area at a chosen
// resolution, white, with the job's artwork placed on it, as an 8-bit RGBA PNG whose pHYs chunk
// carries that resolution. The printer's own driver does all colour work, so nothing else is done
// to the picture.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "models/placement.h"
#include "models/settings.h"
#include "models/shop.h"

namespace quorvex::driver_print {

inline constexpr double min_page_dpi = 72.0;
inline constexpr double max_page_dpi = 720.0;
inline constexpr std::uint32_t max_page_side_px = 12000;

struct RenderedPage {
    std::vector<std::uint8_t> png;
    double dpi = 0;
    double width_mm = 0;  // the printable area
    double height_mm = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    bool mirrored = false;  // the effective mirroring
};

struct FlatColour {
    std::uint8_t r = 0, g = 0, b = 0;
};
inline constexpr FlatColour pure_yellow{255, 255, 0};

// Round half away from zero; NaN gives 0 and values beyond the 64-bit range saturate.
std::int64_t round_half_away(double value);

// DTF film is printed mirror-wise, so a DTF job with an unmirrored placement prints mirrored.
bool effective_mirroring(const models::Placement& placement, models::PrintMode mode);

double printable_width_mm(const models::PlatenData& platen);
double printable_height_mm(const models::PlatenData& platen);
// The refusal of a platen whose printable area is empty, or not a finite size (margins so large
// that the subtraction overflows): "Platen \"{}\" has no printable area (…)".
std::optional<AppError> no_printable_area(const models::PlatenData& platen);

// The highest whole resolution from 720 down to 72 dpi at which a page of `width_mm` × `height_mm`
// fits 12000 × 12000 pixels (each side rounded half away from zero); none when no resolution
// fits, or a side is not above zero (NaN included).
std::optional<double> page_render_dpi(double width_mm, double height_mm);
// The same rule over the platen's printable area.
std::optional<double> max_dpi_for_page(const models::PlatenData& platen);

// Renders the page; with `flat` every covered pixel takes that colour instead of the artwork's.
// `orientation` is the one the artwork's import turned it by (its record's). Refusals (Invalid
// input) are decided before the artwork is read. Page rows are composed and encoded one at a
// time, so besides the decoded artwork only one page row is held.
Result<RenderedPage> render_spooler_page(const std::filesystem::path& artwork,
                                         const models::Placement& placement, const models::PlatenData& platen,
                                         models::PrintMode mode, double dpi, std::optional<FlatColour> flat,
                                         std::uint8_t orientation = 1);

}  // namespace quorvex::driver_print
