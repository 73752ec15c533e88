#pragma once
// Names and number rules shared by the RIP stages: ink roles, the job's enumerations, and the
// program's real-to-integer and real-to-text conversions.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/ink.h"
#include "models/settings.h"

namespace quorvex::rip {

// The stages work on the job records' own enumerations, so that no conversion has to keep two
// lists in the same order. Channel roles keep their fixed order (payload headers and results use
// the upper-case names); rendering intents are numbered as Little CMS numbers them (0..3).
using models::InkOutput;
using models::InkRole;
using models::PrintMode;
using models::PrintQuality;
using models::RenderingIntent;

// Below this many pixels a step runs on the calling thread: waking the thread team costs more.
inline constexpr std::size_t parallel_min_pixels = 1u << 14;

// "CYAN", "MAGENTA", ...
std::string_view ink_role_name(InkRole role);
std::optional<InkRole> ink_role_from_name(std::string_view name);

// Nearest integer, halves away from zero, clamped to 0..255; not-a-number gives 0.
// The same result as std::round and a clamp without the library call, which dominated the
// per-pixel kernels: inside 0 < v < 254.5 the fraction v − trunc(v) is exact.
inline std::uint8_t round_to_u8(double v) {
    if (!(v > 0.0)) return 0;  // not-a-number, zero and negatives
    if (v >= 254.5) return 255;
    const int t = static_cast<int>(v);
    return static_cast<std::uint8_t>(v - t >= 0.5 ? t + 1 : t);
}

// Nearest integer, halves away from zero; not-a-number and negative results give 0, results
// beyond the type saturate.
inline std::uint32_t round_to_u32(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= 0.0) return 0;
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

}  // namespace quorvex::rip
