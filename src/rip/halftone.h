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
    std::vector<float> tile;            // AM: 64 × 64 thresholds, row-major
    std::vector<std::uint8_t> matrix;   // ordered: 64 thresholds
    std::vector<float> current_errors;  // error diffusion
    std::vector<float> next_errors;
    std::uint32_t width = 0;
    std::uint64_t row = 0;
    double softness = 1.0;
};

std::size_t packed_row_bytes(std::uint32_t width);

Halftoner new_halftoner(HalftoneKind kind, double cell, double angle, std::uint32_t width);

// The halftoner of one channel; refusals are invalid-input errors.
Result<Halftoner> build_channel_halftoner(const std::optional<ScreeningSettings>& screening,
                                          PrintQuality quality, std::uint32_t width, InkRole role,
                                          double dpi);

// One halftoner per channel of `roles`, WHITE2 and VARNISH left out.
Result<std::vector<Halftoner>> build_halftoners(std::span<const InkRole> roles,
                                                const std::optional<ScreeningSettings>& screening,
                                                PrintQuality quality, std::uint32_t width, double dpi);

// Screens the next row into `out` (packed_row_bytes(width) bytes). A row of the wrong length is
// a programming error.
void halftone_row(Halftoner& h, std::span<const std::uint8_t> ink, std::span<std::uint8_t> out);
std::vector<std::uint8_t> halftone_row(Halftoner& h, std::span<const std::uint8_t> ink);

// Up to max_diffusion_lanes() error-diffusion halftoners of one width screened side by side,
// one per lane of a vector of four or eight floats: the chain from pixel to pixel, which bounds
// the speed of error diffusion, then carries several channels at once. Each lane gets the float
// operations of halftone_row in the same order, so the dots and errors are the same bytes.
// While grouped, the members' own error rows are stale: the group holds them until
// `end_diffusion_group`.
struct DiffusionGroup {
    std::vector<Halftoner*> members;    // 1 to max_diffusion_lanes(), all error diffusion, one width
    std::size_t stride = 4;             // lanes per pixel in the error rows: 4, or 8
    std::vector<float> current_errors;  // `stride` per pixel, lane j for member j
    std::vector<float> next_errors;
};

// Eight where the processor has AVX2, else four.
std::size_t max_diffusion_lanes();

// Takes the members' errors, into vectors of `lanes` floats (4, or 8 with AVX2; 0: the widest the
// processor has). More members than lanes, another kind or another width is a programming
// error.
DiffusionGroup start_diffusion_group(std::vector<Halftoner*> members, std::size_t lanes = 0);
// Screens the next row of every member: inks[j] into outs[j] (as halftone_row does).
void diffuse_group_row(DiffusionGroup& group, std::span<const std::span<const std::uint8_t>> inks,
                       std::span<const std::span<std::uint8_t>> outs);
// Hands the errors back to the members.
void end_diffusion_group(DiffusionGroup& group);

// diffuse_group_row of an eight-lane group (stride 8) in its three steps, for callers that run
// them on different threads: only the middle one reads and advances the group's state, and it
// is the part that must run row after row; the same bytes as diffuse_group_row.
// The bytes of one row of interleaved inks (8 per pixel) and of one row of dot masks (one per
// pixel, whole bytes of pixels).
std::size_t group_interleaved_bytes(std::uint32_t width);
std::size_t group_mask_bytes(std::uint32_t width);
// The members' inks side by side (lanes without a member read 0).
void interleave_group_inks(std::span<const std::span<const std::uint8_t>> inks, std::uint32_t width,
                           std::span<std::uint8_t> interleaved);
// The next row of every member, from its interleaved inks into its dot masks (bit j for member j).
void diffuse_group_interleaved(DiffusionGroup& group, std::span<const std::uint8_t> interleaved,
                               std::span<std::uint8_t> masks);
// The members' packed dot rows from a row of dot masks.
void gather_group_dots(std::span<const std::uint8_t> masks, std::uint32_t width,
                       std::span<const std::span<std::uint8_t>> outs);

}  // namespace quorvex::rip
