#pragma once
// For readers that open pictures through libvips themselves (the RIP's artwork reader): whether
// decoding would convert a picture's colours through the profile its file carries, told from the
// header libvips read. Brings in libvips; the decoder's own header keeps it out.
#include <optional>

#include <vips/vips.h>

#include "image/input_profile.h"

namespace quorvex::image {

// The conversion decode_image_bytes makes of the picture whose header is `header` (see
// SrgbConversion): none for a picture without a profile, of a layout no profile is read for
// (float samples, Lab, more bands than colour and one alpha), or whose profile leaves it as it is.
std::optional<SrgbConversion> embedded_srgb_conversion(VipsImage* header);

}  // namespace quorvex::image
