#pragma once
// 8-bit ink rows to packed 1-bit dot rows (ceil(width / 8) bytes, most significant bit first, a
// set bit printing a dot): AM round or elliptical dots, 8 × 8 ordered dither, or serpentine
// Floyd-Steinberg error diffusion. One halftoner per channel, fed that channel's rows once
// each, top to bottom; halftoners of different channels are independent.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/app_error.h"
#include "rip/common.h"

namespace quorvex::rip {

// The job's screening settings record, when it has one, read as it is.
using models::DotShape;
using models::ScreeningMethod;
using models::ScreeningSettings;

enum class HalftoneKind : std::uint8_t { AmRound, AmElliptical, ErrorDiffusion, Ordered };

struct Halftoner {
    HalftoneKind kind = HalftoneKind::ErrorDiffusion;
    double cell = 0.0;
    double angle = 0.0;
    std::vector<float> tile;        // AM: 64 × 64 thresholds, row-major
    std::vector<std::uint8_t> matrix;  // ordered: 64 thresholds
    std::vector<float> current_errors;  // error diffusion
    std::vector<float> next_errors;
    std::uint32_t width = 0;
    std::uint64_t row = 0;
    double softness = 1.0;
};

std::size_t packed_row_bytes(std::uint32_t width);

Halftoner new_halftoner(HalftoneKind kind, double cell, double angle, std::uint32_t width);

// The halftoner of one channel; refusals are invalid-input errors.
Result<Halftoner> build_channel_halftoner(const std::optional<ScreeningSettings>& screening, PrintQuality quality,
                                          std::uint32_t width, InkRole role, double dpi);

// One halftoner per channel of `roles`, WHITE2 and VARNISH left out.
Result<std::vector<Halftoner>> build_halftoners(std::span<const InkRole> roles,
                                                const std::optional<ScreeningSettings>& screening,
                                                PrintQuality quality, std::uint32_t width, double dpi);

// Screens the next row into `out` (packed_row_bytes(width) bytes). A row of the wrong length is
// a programming error.
void halftone_row(Halftoner& h, std::span<const std::uint8_t> ink, std::span<std::uint8_t> out);
std::vector<std::uint8_t> halftone_row(Halftoner& h, std::span<const std::uint8_t> ink);

}  // namespace quorvex::rip
