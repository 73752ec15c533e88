#pragma once
// Flattened designs: a PNG laid out by the front end, stamped with its print resolution and
// brought into the managed store (or matched to an identical earlier import).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "models/artwork.h"

namespace quorvex::artwork {

class ArtworkService;

inline constexpr std::uint64_t design_byte_limit = 134'217'728;  // 128 MiB
inline constexpr double design_min_dpi = 72.0;
inline constexpr double design_max_dpi = 2400.0;
inline constexpr std::uint32_t design_max_side = 16384;
inline constexpr std::uint64_t design_max_pixels = 120'000'000;

// A name as a file name: letters, digits, space, "-", "." and "_" kept, anything else "-",
// trimmed; `fallback` when nothing is left; ".png" appended.
std::string design_file_name(std::string_view name, std::string_view fallback = "design");

// The checks that need nothing but the arguments and the PNG header, in order.
Status check_flattened_design(std::span<const std::uint8_t> png, double dpi);

// The whole import: checks, resolution stamp, lookup by hash, import through a staging folder in
// the system's temporary folder. Failures are also written to the activity log.
Result<models::ArtworkRecord> import_flattened_design(ArtworkService& service,
                                                      std::span<const std::uint8_t> png,
                                                      std::string_view name, double dpi);

}  // namespace quorvex::artwork
