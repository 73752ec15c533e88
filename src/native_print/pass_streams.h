#pragma once
// The streams the native flatbed path sends: the solid test bar (media and channel bars), the
// registration target, and one pass of a prepared job. Each builder checks its inputs, composes
// at 360 × 360 dpi with the per-row MicroWeave layout and runs the send gate over the bytes; a
// stream it returns has passed the gate. Failures are plain texts the callers turn into errors.
// Pure functions: no files, no devices, no state.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "models/ink.h"
#include "native_print/setup.h"
#include "protocol/escp2.h"

namespace quorvex::native_print {

template <typename T>
using Composed = tl::expected<T, std::string>;

inline constexpr double max_starting_feed_mm = 60.0;

// The job's planes as the native pass composes them: one (role, one-bit plane) pair per payload
// channel, in payload order.
struct PreparedJobPlanes {
    std::vector<std::pair<models::InkRole, protocol::Bytes>> planes;
    double dpi = 0;
    double position_x_mm = 0;
    double page_width_mm = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

// One pass of a native job plan, as the composer needs it.
struct PassRoles {
    std::vector<models::InkRole> roles;
    bool is_white = false;
};

// The 1417 × 283 solid bar (every dot set).
protocol::Bytes test_bar_raster();
// The 850 × 567 registration target: a 28-dot frame and a 29-dot cross through row 283 and column 425.
protocol::Bytes registration_target_raster();

// One plane per colorbyte, each with its own copy of `raster`; the head-slot text at the first
// colorbyte that is none of the six.
Composed<std::vector<protocol::ChannelPlane>> planes_for_colorbytes(
    const std::vector<std::uint8_t>& colorbytes, const protocol::Bytes& raster);
// The colorbytes assigned `role`, in stored order.
std::vector<std::uint8_t> colorbytes_for_role(const std::vector<SlotAssignment>& assignment,
                                              models::InkRole role);

Composed<protocol::Bytes> compose_test_bar_stream(const protocol::ModelParams& model, std::uint8_t colorbyte,
                                                  const std::optional<protocol::BedProfile>& bed,
                                                  double starting_feed_mm);
Composed<protocol::Bytes> compose_registration_stream(const protocol::ModelParams& model,
                                                      const std::vector<std::uint8_t>& colorbytes,
                                                      const std::optional<protocol::BedProfile>& bed,
                                                      double starting_feed_mm, double white_offset_x_mm,
                                                      double white_offset_y_mm);
// The planes are taken by value and moved into the composer; a plane printed by more than one
// slot is copied once per further slot.
Composed<protocol::Bytes> compose_native_pass_stream(const protocol::ModelParams& model,
                                                     PreparedJobPlanes planes,
                                                     const std::vector<SlotAssignment>& assignment,
                                                     const PassRoles& pass,
                                                     const std::optional<protocol::BedProfile>& bed,
                                                     double starting_feed_mm, double white_offset_x_mm,
                                                     double white_offset_y_mm);

}  // namespace quorvex::native_print
