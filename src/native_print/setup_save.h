#pragma once
// The two changes of a native setup document: the owner's choices (engine, queue, slot
// assignment), which forget the records a change makes stale, and the outcome of one hands-on
// check. Each checks everything before it writes, and does its load, change and save in one
// immediate transaction, so two calls on the server's threads never interleave.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/channel_observation.h"
#include "native_print/setup.h"
#include "native_print/setup_status.h"

namespace quorvex::native_print {

struct NativeSetupChoice {
    std::string profile_id;
    std::optional<std::string> engine_id;
    std::optional<std::string> queue;
    std::vector<SlotAssignment> assignment;
};

namespace record_input {
struct Nozzles {
    bool all_channels_fire = false;
    std::string notes;
};
struct MediaTest {
    double initial_feed_mm = 0;
    bool marked = false;
    std::string landed_note;
    std::optional<std::string> stream_sha256;
};
struct Channel {
    std::uint8_t colorbyte = 0;
    models::ObservedInk observed_ink = models::ObservedInk::NothingPrinted;
    std::optional<std::string> observed_other;
    std::string media;
    std::optional<std::string> notes;
    std::optional<std::string> stream_sha256;
};
struct Registration {
    bool aligned = false;
    double white_offset_x_mm = 0;
    double white_offset_y_mm = 0;
    std::string notes;
};
}  // namespace record_input
// {"kind": "NOZZLES", ...}, {"kind": "MEDIA_TEST", ...}, {"kind": "CHANNEL", ...}, {"kind": "REGISTRATION",
// ...}
using NativeRecordInput = std::variant<record_input::Nozzles, record_input::MediaTest, record_input::Channel,
                                       record_input::Registration>;

// The refusal of a choice, or none when it may be stored. Tested in order: engine, queue, each
// entry (slot, repeat, varnish), then the role counts.
std::optional<AppError> check_setup_choice(const NativeSetupChoice& choice);

// Stores the owner's choices for an existing printer profile and answers its fresh view.
Result<NativeSetupView> native_setup_save(Guarded<db::Connection>& db, const NativeSetupChoice& choice);
// Stores one check's outcome (a CHANNEL record as a channel observation) and answers the view.
Result<NativeSetupView> native_setup_record(Guarded<db::Connection>& db, const std::string& profile_id,
                                            const NativeRecordInput& record);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct RecordTraits<native_print::record_input::Nozzles> {
    using R = native_print::record_input::Nozzles;
    static constexpr std::string_view name = "variant NativeRecordInput::Nozzles";
    static constexpr auto fields =
        std::make_tuple(field("allChannelsFire", &R::all_channels_fire), field("notes", &R::notes));
};
template <>
struct RecordTraits<native_print::record_input::MediaTest> {
    using R = native_print::record_input::MediaTest;
    static constexpr std::string_view name = "variant NativeRecordInput::MediaTest";
    static constexpr auto fields =
        std::make_tuple(field("initialFeedMm", &R::initial_feed_mm), field("marked", &R::marked),
                        field("landedNote", &R::landed_note), field("streamSha256", &R::stream_sha256));
};
template <>
struct RecordTraits<native_print::record_input::Channel> {
    using R = native_print::record_input::Channel;
    static constexpr std::string_view name = "variant NativeRecordInput::Channel";
    static constexpr auto fields =
        std::make_tuple(field("colorbyte", &R::colorbyte), field("observedInk", &R::observed_ink),
                        field("observedOther", &R::observed_other), field("media", &R::media),
                        field("notes", &R::notes), field("streamSha256", &R::stream_sha256));
};
template <>
struct RecordTraits<native_print::record_input::Registration> {
    using R = native_print::record_input::Registration;
    static constexpr std::string_view name = "variant NativeRecordInput::Registration";
    static constexpr auto fields =
        std::make_tuple(field("aligned", &R::aligned), field("whiteOffsetXMm", &R::white_offset_x_mm),
                        field("whiteOffsetYMm", &R::white_offset_y_mm), field("notes", &R::notes));
};
template <>
struct TaggedTraits<native_print::NativeRecordInput> {
    static constexpr std::string_view name = "NativeRecordInput";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 4> names{"NOZZLES", "MEDIA_TEST", "CHANNEL",
                                                           "REGISTRATION"};
};

}  // namespace quorvex::json
