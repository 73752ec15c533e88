#pragma once
// Printing on the native flatbed: a prepared job's pass plan and one pass sent, and the three
// calibration tests of the native setup (media bar, channel bar, registration target). Nothing
// jets ink without the owner's confirmation, checked before anything is read; every stream goes
// through the send gate and then `send_native_stream`. Nothing here writes to the database.
// Blocks on reads and on `lp`: call the senders from a blocking worker.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/ink.h"
#include "models/job.h"
#include "models/rip_result.h"
#include "native_print/pass_streams.h"
#include "native_print/raw_send.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::native_print {

struct NativePass {
    std::string label;
    std::vector<models::InkRole> roles;
    bool is_white = false;
    bool operator==(const NativePass&) const = default;
};

struct NativeJobPlan {
    std::vector<NativePass> passes;
    bool has_white = false;
    std::vector<std::string> reasons;  // a pass may be sent only while this is empty
    std::vector<std::string> warnings;
    bool operator==(const NativeJobPlan&) const = default;
};

struct NativeJobInput {
    models::JobData job;
    models::RipResult raster;
    std::vector<models::InkRole> channels;
};

namespace test_input {
struct MediaBar {
    std::uint8_t colorbyte = 0;
    double initial_feed_mm = 0;
};
struct ChannelBar {
    std::uint8_t colorbyte = 0;
};
struct Registration {
    std::uint8_t pass = 0;  // 0: the colour pass; anything else: the white pass
    std::uint8_t colour_colorbyte = 0;
    double white_offset_x_mm = 0;
    double white_offset_y_mm = 0;
};
}  // namespace test_input
// {"kind": "MEDIA_BAR", ...}, {"kind": "CHANNEL_BAR", ...}, {"kind": "REGISTRATION", ...}
using NativeTestInput = std::variant<test_input::MediaBar, test_input::ChannelBar, test_input::Registration>;

inline constexpr std::string_view not_confirmed_text = "Not sent: a print needs your confirmation first.";

// "White" alone, else "White {i} of {count}"; every white role.
NativePass build_white_pass(std::uint32_t count, const std::vector<models::InkRole>& white_roles,
                            std::uint32_t number);

// The job with its stored raster, refused when there is none or the job changed since.
Result<NativeJobInput> load_native_job_input(Guarded<db::Connection>& db, const std::string& job_id);

// Fails only when the setup or its status cannot be read; every problem of the job is a reason.
Result<NativeJobPlan> build_native_job_plan(Guarded<db::Connection>& db, const std::string& job_id,
                                            const std::string& profile_id, std::uint8_t extra_white_passes,
                                            bool one_pass);

struct NativePassRequest {
    std::string job_id;
    std::string profile_id;
    std::uint8_t extra_white_passes = 0;
    bool one_pass = false;
    std::uint64_t pass_index = 0;
    bool confirmed = false;
};
Result<NativePrintReply> run_native_print_pass(Guarded<db::Connection>& db, const RawSendContext& send,
                                               const NativePassRequest& request);

Result<NativePrintReply> run_native_send_test(Guarded<db::Connection>& db, const RawSendContext& send,
                                              const std::string& profile_id, const NativeTestInput& test,
                                              bool confirmed);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct RecordTraits<native_print::NativePass> {
    using R = native_print::NativePass;
    static constexpr std::string_view name = "NativePass";
    static constexpr auto fields =
        std::make_tuple(field("label", &R::label), field("roles", &R::roles), field("isWhite", &R::is_white));
};
template <>
struct RecordTraits<native_print::NativeJobPlan> {
    using R = native_print::NativeJobPlan;
    static constexpr std::string_view name = "NativeJobPlan";
    static constexpr auto fields =
        std::make_tuple(field("passes", &R::passes), field("hasWhite", &R::has_white),
                        field("reasons", &R::reasons), field("warnings", &R::warnings));
};
template <>
struct RecordTraits<native_print::test_input::MediaBar> {
    using R = native_print::test_input::MediaBar;
    static constexpr std::string_view name = "variant NativeTestInput::MediaBar";
    static constexpr auto fields =
        std::make_tuple(field("colorbyte", &R::colorbyte), field("initialFeedMm", &R::initial_feed_mm));
};
template <>
struct RecordTraits<native_print::test_input::ChannelBar> {
    using R = native_print::test_input::ChannelBar;
    static constexpr std::string_view name = "variant NativeTestInput::ChannelBar";
    static constexpr auto fields = std::make_tuple(field("colorbyte", &R::colorbyte));
};
template <>
struct RecordTraits<native_print::test_input::Registration> {
    using R = native_print::test_input::Registration;
    static constexpr std::string_view name = "variant NativeTestInput::Registration";
    static constexpr auto fields = std::make_tuple(
        field("pass", &R::pass), field("colourColorbyte", &R::colour_colorbyte),
        field("whiteOffsetXMm", &R::white_offset_x_mm), field("whiteOffsetYMm", &R::white_offset_y_mm));
};
template <>
struct TaggedTraits<native_print::NativeTestInput> {
    static constexpr std::string_view name = "NativeTestInput";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 3> names{"MEDIA_BAR", "CHANNEL_BAR", "REGISTRATION"};
};

}  // namespace quorvex::json
