#pragma once
// The soft proof: an artwork's stored preview picture (or its thumbnail) sent through a CMYK
// output profile and back to sRGB, written as "<artwork>-<profile>-<intent>.png" in the data
// directory's soft-proof folder. A pure conversion there and back: no ink settings are applied. Each call
// makes and releases its own Little CMS context, so proofs may run at once on any threads.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "models/settings.h"
#include "rip/common.h"

namespace quorvex::rip {

// "Perceptual", "RelativeColorimetric", "Saturation", "AbsoluteColorimetric".
std::string_view rendering_intent_label(RenderingIntent intent);

// The proof itself is RipService::soft_proof_artwork.

}  // namespace quorvex::rip
