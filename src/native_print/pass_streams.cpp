/*
 * Turns one-bit rasters into checked printer streams for three kinds of output: a solid bar, a
 * registration target and one pass of a prepared job. Each composer refuses bad input before any
 * raster is built or copied, then places the image on a page and hands its planes to
 * compose_and_check. That last step is shared, so the three differ only in planes and geometry.
 * Refusals travel as plain text in the unexpected side of the result, and no state is kept between
 * calls.
 */
#include "native_print/pass_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "protocol/decode.h"

namespace quorvex::native_print {

namespace {

using models::InkRole;
using protocol::Bytes;
using protocol::ChannelPlane;
using protocol::Escp2Channel;

// Sizes in dots at 360 dpi: 1417 / 360 × 25.4 is about 100 mm and 283 about 20 mm, while the
// target's 850 × 567 comes to about 60 × 40 mm.
constexpr std::uint32_t bar_width = 1417, bar_height = 283;
constexpr std::uint32_t target_width = 850, target_height = 567;
constexpr double test_page_width_mm = 210.0, test_page_length_mm = 297.0;
// Before any white offset the target sits this far in from the page's left edge.
constexpr double target_left_mm = 30.0;
// The number and the resolution name below must describe the same grid: the name selects what the
// composer uses, the number checks a job's dpi and converts its rows to millimetres.
constexpr double native_dpi = 360.0;
constexpr const char* native_resolution = "360sw";

tl::unexpected<std::string> refuse(std::string text) {
    return tl::unexpected(std::move(text));
}

// Empty means the feed is accepted; both ends, 0 and 60 mm, are allowed. A NaN or an infinity is
// refused along with values out of range.
std::optional<std::string> feed_refusal(double feed_mm) {
    if (std::isfinite(feed_mm) && feed_mm >= 0.0 && feed_mm <= max_starting_feed_mm) return std::nullopt;
    return fmt::format("The starting bed feed must be between 0 and {:.0f} mm.", max_starting_feed_mm);
}

// The width of four counts the "0x", so a value of 5 reads "0x05".
std::string head_slot_refusal(std::uint8_t colorbyte) {
    return fmt::format("{:#04x} is not one of this engine's head slots.", colorbyte);
}

// Searches the engine's own channel table, so a colorbyte is valid exactly when some channel there
// reports it.
std::optional<Escp2Channel> channel_for_colorbyte(std::uint8_t colorbyte) {
    for (Escp2Channel channel : protocol::all_escp2_channels) {
        if (protocol::channel_colorbyte(channel) == colorbyte) return channel;
    }
    return std::nullopt;
}

// The model only supplies the name for the refusal text; the lookup goes by resolution name.
Composed<const protocol::Escp2Resolution*> native_resolution_of(const protocol::ModelParams& model) {
    const protocol::Escp2Resolution* found = protocol::find_escp2_resolution(native_resolution);
    if (found == nullptr)
        return refuse(fmt::format("{} has no {} resolution.", model.name, native_resolution));
    return found;
}

// Rounds up to whole bytes: 850 dots need 107 bytes and 1417 need 178. The width is widened first,
// so adding 7 cannot wrap in 32 bits.
std::size_t row_bytes(std::uint32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

// The leftmost dot is the highest bit: column 10 sets 0x20 in the row's second byte. Nothing is
// bounds-checked, so the caller must keep row and column inside the raster.
void set_dot(Bytes& raster, std::size_t stride, std::uint32_t row, std::uint32_t column) {
    raster[row * stride + column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
}

// Composes with the switches every native stream uses, then runs the gate over the bytes.
Composed<Bytes> compose_and_check(const protocol::ModelParams& model,
                                  const protocol::Escp2Resolution& resolution,
                                  const protocol::JobGeometry& geometry, std::vector<ChannelPlane> planes,
                                  const std::optional<protocol::BedProfile>& bed) {
    protocol::JobOptions options;
    options.bed = bed;
    options.margins = std::nullopt;
    options.clock = std::nullopt;
    options.band_rows = 90;
    options.layout = protocol::RasterLayout::PerRowMicroweave;
    options.paper_path = std::nullopt;
    options.borderless = false;
    options.direction = 1;
    options.force_one_bit = false;
    // Follows the final top position, so it is off only when the image starts at 0 mm; a white
    // offset counts here as much as the starting feed.
    options.allow_initial_bed_feed = geometry.image_top_mm > 0.0;
    options.dot_code = 3;
    auto job = protocol::compose_escp2_job(model, resolution, geometry, std::move(planes), options);
    if (!job) return refuse(protocol::display_d4_packet_error(job.error()));
    // The decoder returns a text when it refuses the bytes and nothing when it accepts them, so
    // the stream leaves here only after the whole of it was read back.
    if (auto refusal = protocol::decode_escp2_stream(*job)) return refuse(std::move(*refusal));
    return std::move(*job);
}

}  // namespace

// Fills all 178 bytes of each row, then rewrites the last one, so the seven padding bits past
// column 1416 stay clear.
Bytes test_bar_raster() {
    const std::size_t stride = row_bytes(bar_width);
    Bytes raster(stride * bar_height, 0xFF);
    // 1417 = 177 × 8 + 1: only the top bit of each row's last byte is a dot.
    for (std::size_t r = 0; r < bar_height; ++r) raster[r * stride + stride - 1] = 0x80;
    return raster;
}

Bytes registration_target_raster() {
    const std::size_t stride = row_bytes(target_width);
    Bytes raster(stride * target_height, 0);
    for (std::uint32_t r = 0; r < target_height; ++r) {
        // Rows 0 to 27 and 539 to 566 form the frame, rows 269 to 297 the cross bar. The cast to
        // int matters: an unsigned difference would wrap for rows above 283.
        const bool full = r < 28 || r > 538 || std::abs(static_cast<int>(r) - 283) < 15;
        for (std::uint32_t c = 0; c < target_width; ++c) {
            // The same pattern across: columns 0 to 27 and 822 to 849 for the frame, 411 to 439
            // for the upright of the cross.
            if (full || c < 28 || c > 821 || std::abs(static_cast<int>(c) - 425) < 15)
                set_dot(raster, stride, r, c);
        }
    }
    return raster;
}

// Planes follow the order of the list, and a colorbyte listed twice gives two planes. An empty
// list gives no planes rather than a refusal, so the caller checks for that.
Composed<std::vector<ChannelPlane>> planes_for_colorbytes(const std::vector<std::uint8_t>& colorbytes,
                                                          const Bytes& raster) {
    std::vector<ChannelPlane> planes;
    planes.reserve(colorbytes.size());
    for (std::uint8_t colorbyte : colorbytes) {
        const auto channel = channel_for_colorbyte(colorbyte);
        if (!channel) return refuse(head_slot_refusal(colorbyte));
        planes.push_back({*channel, raster});
    }
    return planes;
}

// An empty result means no slot carries the role; the pass composer turns that into a refusal.
std::vector<std::uint8_t> colorbytes_for_role(const std::vector<SlotAssignment>& assignment, InkRole role) {
    std::vector<std::uint8_t> out;
    for (const SlotAssignment& slot : assignment) {
        if (slot.role == role) out.push_back(slot.colorbyte);
    }
    return out;
}

Composed<Bytes> compose_test_bar_stream(const protocol::ModelParams& model, std::uint8_t colorbyte,
                                        const std::optional<protocol::BedProfile>& bed,
                                        double starting_feed_mm) {
    if (auto refusal = feed_refusal(starting_feed_mm)) return refuse(std::move(*refusal));
    const auto channel = channel_for_colorbyte(colorbyte);
    if (!channel) return refuse(head_slot_refusal(colorbyte));
    auto resolution = native_resolution_of(model);
    if (!resolution) return refuse(std::move(resolution.error()));
    // The bar starts at the page's left edge, and the starting feed alone sets its top.
    const protocol::JobGeometry geometry{test_page_width_mm, test_page_length_mm, 0.0,
                                         starting_feed_mm,   bar_width,           bar_height};
    std::vector<ChannelPlane> planes;
    planes.push_back({*channel, test_bar_raster()});
    return compose_and_check(model, **resolution, geometry, std::move(planes), bed);
}

Composed<Bytes> compose_registration_stream(const protocol::ModelParams& model,
                                            const std::vector<std::uint8_t>& colorbytes,
                                            const std::optional<protocol::BedProfile>& bed,
                                            double starting_feed_mm, double white_offset_x_mm,
                                            double white_offset_y_mm) {
    if (auto refusal = feed_refusal(starting_feed_mm)) return refuse(std::move(*refusal));
    if (colorbytes.empty()) return refuse("No slot to print the registration target on.");
    auto resolution = native_resolution_of(model);
    if (!resolution) return refuse(std::move(resolution.error()));
    // The offsets move the target for whichever slots are listed; nothing here tells white from
    // colour. An x offset of -30 mm puts it exactly on the edge and is accepted, while a feed of
    // 10 mm with a y offset of -12 mm gives a top of -2 mm and is refused.
    const double left = target_left_mm + white_offset_x_mm;
    const double top = starting_feed_mm + white_offset_y_mm;
    if (left < 0.0 || top < 0.0)
        return refuse("The white offset would move the target off the start of the page.");
    auto planes = planes_for_colorbytes(colorbytes, registration_target_raster());
    if (!planes) return refuse(std::move(planes.error()));
    const protocol::JobGeometry geometry{test_page_width_mm, test_page_length_mm, left, top,
                                         target_width,       target_height};
    return compose_and_check(model, **resolution, geometry, std::move(*planes), bed);
}

Composed<Bytes> compose_native_pass_stream(const protocol::ModelParams& model, PreparedJobPlanes prepared,
                                           const std::vector<SlotAssignment>& assignment,
                                           const PassRoles& pass,
                                           const std::optional<protocol::BedProfile>& bed,
                                           double starting_feed_mm, double white_offset_x_mm,
                                           double white_offset_y_mm) {
    if (auto refusal = feed_refusal(starting_feed_mm)) return refuse(std::move(*refusal));
    // Rows are later converted to millimetres with native_dpi, so a job prepared at 720 dpi would
    // come out at the wrong size. The tolerance only absorbs floating-point noise.
    if (std::abs(prepared.dpi - native_dpi) > 1e-6) {
        return refuse(
            fmt::format("This job was prepared at {:.0f} dpi. Quorvex's own Epson path composes at {:.0f} "
                        "dpi only: set Quality to Draft and prepare it again.",
                        prepared.dpi, native_dpi));
    }
    auto resolution = native_resolution_of(model);
    if (!resolution) return refuse(std::move(resolution.error()));

    // Checked first, so that nothing is copied for a pass that is refused.
    struct Use {
        // An index into prepared.planes, so that the uses of one plane can be counted together
        // below.
        std::size_t plane;
        std::vector<std::uint8_t> colorbytes;
    };
    std::vector<Use> uses;
    for (InkRole role : pass.roles) {
        const auto found = std::find_if(prepared.planes.begin(), prepared.planes.end(),
                                        [&](const auto& entry) { return entry.first == role; });
        if (found == prepared.planes.end()) {
            return refuse(fmt::format("The prepared job has no {} plane.", ink_role_display_name(role)));
        }
        auto colorbytes = colorbytes_for_role(assignment, role);
        if (colorbytes.empty()) {
            return refuse(fmt::format("No head slot is assigned to {}.", ink_role_display_name(role)));
        }
        // Every colorbyte is checked here because the copying loop dereferences the channel lookup
        // without testing it again.
        for (std::uint8_t colorbyte : colorbytes) {
            if (!channel_for_colorbyte(colorbyte)) return refuse(head_slot_refusal(colorbyte));
        }
        uses.push_back({static_cast<std::size_t>(found - prepared.planes.begin()), std::move(colorbytes)});
    }

    // Only a white pass is shifted; a colour pass keeps the job's own position, so the offset
    // moves white relative to colour.
    const double offset_x = pass.is_white ? white_offset_x_mm : 0.0;
    const double offset_y = pass.is_white ? white_offset_y_mm : 0.0;
    const double left = offset_x + prepared.position_x_mm;
    const double top = starting_feed_mm + offset_y;
    if (left < 0.0 || top < 0.0)
        return refuse("The white offset would move this pass off the start of the page.");

    // Each plane is moved in for its last use; earlier uses (more slots, or the role again) copy it.
    std::vector<std::size_t> remaining(prepared.planes.size(), 0);
    // Counts slots, not roles: a role on two slots gives 2, so its first plane is a copy and its
    // second takes the original.
    for (const Use& use : uses) remaining[use.plane] += use.colorbytes.size();
    std::vector<ChannelPlane> planes;
    for (const Use& use : uses) {
        for (std::uint8_t colorbyte : use.colorbytes) {
            Bytes& source = prepared.planes[use.plane].second;
            const Escp2Channel channel = *channel_for_colorbyte(colorbyte);
            // Moving any earlier would leave an empty raster for the next slot that prints the
            // same plane.
            if (--remaining[use.plane] == 0) {
                planes.push_back({channel, std::move(source)});
            } else {
                planes.push_back({channel, source});
            }
        }
    }

    protocol::JobGeometry geometry;
    geometry.page_width_mm = prepared.page_width_mm;
    // The page grows for long jobs and never drops below 297 mm. With 4000 rows and a top of 20
    // mm, 282.2 + 20 + 2 gives 304.2 mm; 1000 rows at the same top stay at 297.
    geometry.page_length_mm =
        std::max(test_page_length_mm, prepared.height_px / native_dpi * 25.4 + top + 2.0);
    geometry.image_left_mm = left;
    geometry.image_top_mm = top;
    geometry.width_px = prepared.width_px;
    geometry.height_px = prepared.height_px;
    return compose_and_check(model, **resolution, geometry, std::move(planes), bed);
}

}  // namespace quorvex::native_print
