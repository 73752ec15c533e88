#pragma once
// The physical resolution a picture file states about itself, read strictly from its bytes:
// a structure that runs past the data, a unit that is not a length or a zero value gives none.
// Pure functions; they never fail and may be called from any thread.
#include <cstdint>
#include <optional>
#include <span>

#include "image/format.h"

namespace quorvex::image {

struct Dpi {
    double x = 0;  // dots per inch, > 0
    double y = 0;
};

// PNG "pHYs" (metre unit), JPEG JFIF density or EXIF resolution, TIFF first IFD; none for GIF,
// WebP and BMP.
std::optional<Dpi> read_embedded_dpi(std::span<const std::uint8_t> bytes, ImageFormat format);
// A TIFF structure: a whole TIFF file or the TIFF block inside a JPEG's EXIF segment.
std::optional<Dpi> read_tiff_resolution(std::span<const std::uint8_t> bytes);

}  // namespace quorvex::image
