// The native flatbed's own streams against the independent reference encoder
// (tests/tools/escp2_reference.py): the test bar, the registration target and a prepared job's
// pass, byte for byte, each through the send gate; and every refusal in the order it is checked.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native_print/pass_streams.h"
#include "platform/process.h"
#include "protocol/decode.h"
#include "rip/pack.h"
#include "testing/temp_dir.h"

namespace quorvex::native_print {
namespace {
namespace fs = std::filesystem;
using models::InkRole;
using protocol::Bytes;
using quorvex::testing::fixture_path;
using quorvex::testing::TempDir;

// The stock profile is not marked as calibrated, and a bar with a feed of 12.5 mm is refused with
// it. Setting the flag on a copy lets the tests compose streams with a feed above zero.
std::optional<protocol::BedProfile> calibrated_bed() {
    protocol::BedProfile bed = protocol::zuzur_bed_profile();
    bed.bed_origin_calibrated = true;
    return bed;
}

Bytes file_bytes(const fs::path& path) {
    const std::string text = quorvex::testing::read_file(path);
    return Bytes(text.begin(), text.end());
}

// The reference encoder's stream for `args` (its command line after the script).
Bytes reference(const TempDir& dir, std::vector<std::string> args, std::size_t out_index) {
    // The name depends only on out_index, so two calls with the same index in one test write the
    // same path. Each call reads its bytes before it returns, so an earlier result is not
    // affected.
    const fs::path out = dir / ("reference-" + std::to_string(out_index) + ".prn");
    // The script takes its output path at a different place for each command. For "bar" index 3
    // puts it at the end, after the slot; for "target" index 4 puts it between the vertical offset
    // and the list of slots.
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(out_index), out.string());
    platform::ProcessRequest request;
    request.program = "python3";
    // Two steps up from the fixture path lead to the folder that contains tools, so the script is
    // found whatever the working directory is.
    request.args = {(fixture_path("").parent_path().parent_path() / "tools" / "escp2_reference.py").string()};
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.time_limit = std::chrono::seconds(120);
    auto outcome = platform::run_process(request);
    // When the process could not be run the message comes from the error, otherwise from what the
    // script wrote to its error output.
    EXPECT_TRUE(outcome && outcome->success()) << (outcome ? outcome->err : outcome.error().message());
    return file_bytes(out);
}

// The decoder returns a reason when it refuses a stream and nothing when it accepts it, so an
// empty optional is the passing result.
void expect_passes_gate(const Bytes& stream) {
    EXPECT_EQ(protocol::decode_escp2_stream(stream), std::nullopt);
}

TEST(NativeTestStreams, RastersAreTheDrawnShapes) {
    const Bytes bar = test_bar_raster();
    // A row of 1417 dots takes 178 bytes, and 283 rows make 50374. Since 1417 = 177 * 8 + 1, the
    // last byte of a row holds one dot in its top bit, hence 0x80 at index 177; index 178 is
    // already the second row.
    EXPECT_EQ(bar.size(), 50374u);
    EXPECT_EQ(bar[177], 0x80);
    EXPECT_EQ(bar[178], 0xFF);
    const Bytes target = registration_target_raster();
    EXPECT_EQ(target.size(), 60669u);
    // A row of 850 dots takes 107 bytes, with the leftmost dot in the highest bit. Column 411 is
    // byte 51 of its row, shifted right by 4.
    auto dot = [&](int r, int c) { return (target[r * 107 + c / 8] >> (7 - c % 8)) & 1; };
    EXPECT_EQ(dot(0, 849), 1);
    // Column 27 is inked and 28 is not, which fixes the inner edge of the border on the left side.
    EXPECT_EQ(dot(100, 27), 1);
    EXPECT_EQ(dot(100, 28), 0);
    EXPECT_EQ(dot(100, 411), 1);  // |411 − 425| < 15
    EXPECT_EQ(dot(100, 410), 0);
    // The horizontal arm follows the same rule as the vertical one: around row 283, row 269 is 14
    // away and inked, while row 268 is 15 away and clear.
    EXPECT_EQ(dot(269, 100), 1);
    EXPECT_EQ(dot(268, 100), 0);
    // 850 = 106 * 8 + 2, so only the top two bits of the last byte are dots and the lower six are
    // padding.
    EXPECT_EQ(target[106] & 0x3F, 0) << "the pad bits stay clear";
}

TEST(NativeTestStreams, BarsAndTargetsAreTheReferenceStreams) {
    TempDir dir;
    const auto bed = calibrated_bed();

    auto bar0 = compose_test_bar_stream(protocol::model_122(), 0x00, bed, 0.0);
    ASSERT_TRUE(bar0) << bar0.error();
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print two whole
    // streams. This case reads a stored stream and needs no run of the script.
    EXPECT_TRUE(*bar0 == file_bytes(fixture_path("escp2/native-bar-1417x283-0x00-feed0.prn")));
    expect_passes_gate(*bar0);

    // Above zero the feed is the vertical offset, and the initial bed feed is allowed.
    auto bar = compose_test_bar_stream(protocol::model_122(), 0x02, bed, 12.5);
    ASSERT_TRUE(bar) << bar.error();
    EXPECT_TRUE(*bar == reference(dir, {"bar", "12.5", "0x02"}, 3));
    expect_passes_gate(*bar);
    auto uncalibrated =
        compose_test_bar_stream(protocol::model_122(), 0x02, protocol::zuzur_bed_profile(), 12.5);
    ASSERT_FALSE(uncalibrated);
    // A search from the end limited to position 0 is a test for a prefix, so the rest of the
    // message may change without breaking this.
    EXPECT_EQ(uncalibrated.error().rfind("malformed packet: ", 0), 0u) << uncalibrated.error();

    auto colour = compose_registration_stream(protocol::model_122(), {0x00}, bed, 0.0, 0.0, 0.0);
    ASSERT_TRUE(colour) << colour.error();
    EXPECT_TRUE(*colour == file_bytes(fixture_path("escp2/native-target-850x567-0x00-feed0.prn")));

    // The white pass: the same target on both white slots, in the order given, shifted.
    auto white = compose_registration_stream(protocol::model_122(), {0x12, 0x11}, bed, 10.0, 1.5, -2.5);
    ASSERT_TRUE(white) << white.error();
    EXPECT_TRUE(*white == reference(dir, {"target", "10", "1.5", "-2.5", "0x12", "0x11"}, 4));
    expect_passes_gate(*white);

    // Moved exactly to the page's start: both offsets 0, as the unshifted target at feed 0.
    auto edge = compose_registration_stream(protocol::model_122(), {0x00}, bed, 2.0, -30.0, -2.0);
    // The unshifted target lies 30 mm from the left edge, so -30 brings it to 0, and the feed of 2
    // mm with -2 also gives 0. Zero itself must be accepted; the refusals below start just beyond
    // it.
    ASSERT_TRUE(edge) << edge.error();
    EXPECT_TRUE(*edge == reference(dir, {"target", "2", "-30", "-2", "0x00"}, 4));
}

TEST(NativeTestStreams, RefusalsComeInTheirOrder) {
    const auto bed = calibrated_bed();
    const std::string feed = "The starting bed feed must be between 0 and 60 mm.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with both limits, so a check written as "below 0 or above 60" would let
    // it through. It must be refused along with the infinities.
    for (double f : {60.0001, -0.0001, nan, inf, -inf}) {
        SCOPED_TRACE(f);
        // The feed comes first, before a bad colorbyte or an empty slot list.
        EXPECT_EQ(compose_test_bar_stream(protocol::model_122(), 0x03, bed, f).error(), feed);
        EXPECT_EQ(compose_registration_stream(protocol::model_122(), {}, bed, f, 0, 0).error(), feed);
        // Everything else in this call is empty as well, so any check made before the feed would
        // show up as a different message.
        EXPECT_EQ(compose_native_pass_stream(protocol::model_122(), {}, {}, {}, bed, f, 0, 0).error(), feed);
    }
    // Both ends of the range are allowed, and negative zero counts as zero.
    for (double f : {0.0, -0.0, 60.0}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(compose_test_bar_stream(protocol::model_122(), 0x00, bed, f));
    }

    const protocol::ModelParams& odd = protocol::model_122();
    EXPECT_EQ(compose_test_bar_stream(odd, 0x03, bed, 0).error(),
              "0x03 is not one of this engine's head slots.");
    EXPECT_EQ(compose_registration_stream(odd, {}, bed, 0, 0, 0).error(),
              "No slot to print the registration target on.");
    // One bad slot refuses the whole stream, even when a valid one stands before it.
    EXPECT_EQ(compose_registration_stream(odd, {0x00, 0xff}, bed, 0, 0, 0).error(),
              "0xff is not one of this engine's head slots.");
    EXPECT_EQ(compose_registration_stream(odd, {0x00}, bed, 0, -30.01, 0).error(),
              "The white offset would move the target off the start of the page.");
    // The vertical offset is added to the feed: 1.0 - 1.01 = -0.01 mm, just above the start of the
    // page.
    EXPECT_EQ(compose_registration_stream(odd, {0x00}, bed, 1.0, 0, -1.01).error(),
              "The white offset would move the target off the start of the page.");
}

// The fixture's 283 × 142 Draft payload with its six planes, 17.5 mm from the page's left edge.
PreparedJobPlanes fixture_planes() {
    auto payload = rip::read_rip_payload(fixture_path("escp2/ripped-draft-job.vrax"));
    EXPECT_TRUE(payload) << payload.error().message();
    PreparedJobPlanes p;
    for (std::size_t i = 0; i < payload->planes.size(); ++i) {
        // Planes are paired with the channels of the header by index. Only the planes are moved
        // out, so the header can still be read for the resolution and the size below.
        p.planes.emplace_back(payload->header.channels[i], std::move(payload->planes[i]));
    }
    p.dpi = payload->header.dpi;
    // The position and the page width are not taken from the payload. They have to agree with the
    // "17.5" and "210" passed to the reference encoder.
    p.position_x_mm = 17.5;
    p.page_width_mm = 210;
    p.width_px = payload->header.width_px;
    p.height_px = payload->header.height_px;
    return p;
}

std::vector<SlotAssignment> default_assignment() {
    return {DEFAULT_ASSIGNMENT.begin(), DEFAULT_ASSIGNMENT.end()};
}

TEST(NativePassStreams, PassesAreTheReferenceStreams) {
    TempDir dir;
    const auto bed = calibrated_bed();
    const std::string payload = fixture_path("escp2/ripped-draft-job.vrax").string();
    // The flag marks a white pass, the only kind that takes the white offsets. The roles are
    // listed in the same order as the slots given to the reference.
    const PassRoles colour{{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black}, false};
    const PassRoles white{{InkRole::White, InkRole::White2}, true};

    // A colour pass ignores the white offsets.
    auto plain = compose_native_pass_stream(protocol::model_122(), fixture_planes(), default_assignment(),
                                            colour, bed, 5.0, 0, 0);
    auto shifted = compose_native_pass_stream(protocol::model_122(), fixture_planes(), default_assignment(),
                                              colour, bed, 5.0, 5.0, 5.0);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(shifted) << shifted.error();
    EXPECT_TRUE(*plain == *shifted);
    EXPECT_TRUE(*plain == reference(dir,
                                    {"pass", payload, "210", "17.5", "5", "CYAN:0x02", "MAGENTA:0x01",
                                     "YELLOW:0x04", "BLACK:0x00"},
                                    5));
    expect_passes_gate(*plain);

    // The offsets are added before the stream is composed: 17.5 - 2.5 = 15 mm across and 5 + 3 = 8
    // mm down, which are the numbers the reference receives.
    auto whites = compose_native_pass_stream(protocol::model_122(), fixture_planes(), default_assignment(),
                                             white, bed, 5.0, -2.5, 3.0);
    ASSERT_TRUE(whites) << whites.error();
    EXPECT_TRUE(*whites ==
                reference(dir, {"pass", payload, "210", "15", "8", "WHITE:0x12", "WHITE2:0x11"}, 5));

    // One plane printed by two slots: WHITE on both light slots.
    std::vector<SlotAssignment> doubled = {{0x12, InkRole::White}, {0x11, InkRole::White}};
    // The pass names White once, and both slots assigned to it receive the same plane, in the
    // order of the assignment.
    auto twice = compose_native_pass_stream(protocol::model_122(), fixture_planes(), doubled,
                                            PassRoles{{InkRole::White}, true}, bed, 0.0, 0, 0);
    ASSERT_TRUE(twice) << twice.error();
    EXPECT_TRUE(*twice ==
                reference(dir, {"pass", payload, "210", "17.5", "0", "WHITE:0x12", "WHITE:0x11"}, 5));
}

TEST(NativePassStreams, RefusalsAndPageLength) {
    const auto bed = calibrated_bed();
    const PassRoles white{{InkRole::White, InkRole::White2}, true};
    // Takes the planes by value because each call uses them up, so every case starts from a fresh
    // fixture with one thing changed. The feed stays at 0, so y alone decides the vertical
    // position.
    auto compose = [&](PreparedJobPlanes p, std::vector<SlotAssignment> a, PassRoles pass, double x = 0,
                       double y = 0) {
        return compose_native_pass_stream(protocol::model_122(), std::move(p), a, pass, bed, 0.0, x, y);
    };
    auto at_720 = fixture_planes();
    at_720.dpi = 720;
    EXPECT_EQ(compose(std::move(at_720), default_assignment(), white).error(),
              "This job was prepared at 720 dpi. Quorvex's own Epson path composes at 360 dpi only: set "
              "Quality to Draft and prepare it again.");
    // The only assigned slot carries Black, which this pass does not print, so the first role of
    // the pass is reported as having no slot.
    EXPECT_EQ(compose(fixture_planes(), {{0x00, InkRole::Black}}, white).error(),
              "No head slot is assigned to White.");
    auto no_white2 = fixture_planes();
    // The last plane of the fixture is White2. White itself is still there, so the refusal comes
    // from the second role of the pass.
    no_white2.planes.pop_back();
    EXPECT_EQ(compose(std::move(no_white2), default_assignment(), white).error(),
              "The prepared job has no White2 plane.");
    EXPECT_EQ(compose(fixture_planes(), {{0x05, InkRole::White}}, white).error(),
              "0x05 is not one of this engine's head slots.");
    // 17.5 - 17.51 = -0.01 mm lies off the page, while the next case, -17.5, lands exactly on 0
    // and is accepted.
    EXPECT_EQ(compose(fixture_planes(), default_assignment(), white, -17.51).error(),
              "The white offset would move this pass off the start of the page.");
    EXPECT_TRUE(compose(fixture_planes(), default_assignment(), white, -17.5));
    EXPECT_TRUE(compose(fixture_planes(), default_assignment(), PassRoles{{InkRole::Black}, false}, -17.51))
        << "a colour pass takes no white offset";

    // White2 is a role of its own, so its slot 0x11 is not listed under White. A role without any
    // slot gives an empty list, not an error.
    EXPECT_EQ(colorbytes_for_role(default_assignment(), InkRole::White), std::vector<std::uint8_t>{0x12});
    EXPECT_TRUE(colorbytes_for_role(default_assignment(), InkRole::Varnish).empty());
    // Each slot gets its own copy of the same bytes, in the order given, with the colorbyte
    // translated to its channel: 0x11 becomes LightMagenta.
    auto planes = planes_for_colorbytes({0x12, 0x11}, Bytes{1, 2, 3});
    ASSERT_TRUE(planes);
    ASSERT_EQ(planes->size(), 2u);
    EXPECT_EQ((*planes)[1].channel, protocol::Escp2Channel::LightMagenta);
    EXPECT_EQ((*planes)[1].bytes, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace quorvex::native_print
