#pragma once
// The soft proof: an artwork's stored preview picture (or its thumbnail) sent through a CMYK
// output profile and back to sRGB, written as "softproof/<artwork>-<profile>-<intent>.png" in the
// data directory. A pure conversion there and back: no ink settings are applied. Each call makes
// and releases its own Little CMS context, so proofs may run at once on any threads.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "models/settings.h"
#include "rip/common.h"
#include "state/app_ctx.h"

namespace quorvex::rip {

// "Perceptual", "RelativeColorimetric", "Saturation", "AbsoluteColorimetric".
std::string_view rendering_intent_label(RenderingIntent intent);

// The proof's path as text. Failures from reading the picture onwards are also noted in the
// activity log ("Soft proof failed for <artwork> / <profile>: <error>"). A failed proof leaves
// an earlier proof of the same name as it was.
Result<std::string> soft_proof_artwork(state::AppCtx& ctx, std::string_view artwork_id, std::string_view icc_id,
                                       RenderingIntent intent);

}  // namespace quorvex::rip
