#pragma once
// Measuring a photographed nozzle check: in each box drawn around a colour row, the lines are
// found on a contrast profile against the paper's colour, their normal spacing estimated and the
// gaps counted with the lines likely missing in them. An estimate from the photo alone.
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "image/decode.h"
#include "models/shop.h"

namespace quorvex::shop {

inline constexpr std::string_view nozzle_method = "column-contrast-profile-v1";

struct PaperColour {
    double r = 0, g = 0, b = 0;
    bool operator==(const PaperColour&) const = default;
};

// The mean colour of the brightest tenth (at least one) of the box's pixels, as a stable sort by
// luminance 0.299 R + 0.587 G + 0.114 B, brightest first, would pick them: of pixels of equal
// luminance, the earlier ones row by row. The box must lie inside the image.
PaperColour paper_colour(const image::DecodedImage& image, const models::PhotoRect& box);

// One row: the box cut to the photo (refused when nothing of it is left), the paper colour from
// the brightest tenth of its pixels, the profile along its longer side, then LOW_CONTRAST,
// TOO_FEW_LINES or MEASURED. Reads the pixels in place: the memory it takes grows with the
// box's longer side, not with its area.
Result<models::NozzleRowResult> measure_nozzle_row(const image::DecodedImage& image,
                                                   const models::NozzleRowInput& row);

// Every row in order; refuses an empty list and stops at the first refused row.
Result<std::vector<models::NozzleRowResult>> analyze_nozzle_rows(
    const image::DecodedImage& image, const std::vector<models::NozzleRowInput>& rows);

}  // namespace quorvex::shop
