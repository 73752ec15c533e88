#pragma once
// A native printer's setup document: the engine, the raw print queue, which ink each head slot
// carries and the last nozzle check, media test and registration print. One compact JSON text in
// the settings table per printer profile. A missing, damaged or foreign document reads as the
// default; the reader checks only the JSON shape, the saves validate the values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/ink.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::native_print {

// Followed directly by the profile id, verbatim.
inline constexpr std::string_view NATIVE_SETUP_KEY_PREFIX = "native_print.setup.";
// Where a save keeps a stored text that no longer read before replacing it; never loaded.
inline constexpr std::string_view UNREADABLE_SETUP_KEY_PREFIX = "native_print.setup_unreadable.";

struct SlotAssignment {
    std::uint8_t colorbyte = 0;  // the head slot's ESC i colour byte
    models::InkRole role = models::InkRole::Unassigned;
    bool operator==(const SlotAssignment&) const = default;
};

struct NozzleRecord {
    std::string recorded_at;
    bool all_channels_fire = false;
    std::string notes;
    bool operator==(const NozzleRecord&) const = default;
};

struct MediaTestRecord {
    std::string recorded_at;
    double initial_feed_mm = 0;
    bool marked = false;
    std::string landed_note;
    std::optional<std::string> stream_sha256;
    bool operator==(const MediaTestRecord&) const = default;
};

struct RegistrationRecord {
    std::string recorded_at;
    bool aligned = false;
    double white_offset_x_mm = 0;
    double white_offset_y_mm = 0;
    std::string notes;
    bool operator==(const RegistrationRecord&) const = default;
};

struct NativeSetup {
    std::string profile_id;
    std::optional<std::string> engine_id;
    std::optional<std::string> queue;
    std::vector<SlotAssignment> assignment;
    std::optional<NozzleRecord> nozzle_check;
    std::optional<MediaTestRecord> media_test;
    std::optional<RegistrationRecord> registration;
    bool operator==(const NativeSetup&) const = default;
};

// The two light slots default to the two white inks.
inline constexpr std::array<SlotAssignment, 6> DEFAULT_ASSIGNMENT{{
    {0x00, models::InkRole::Black},
    {0x02, models::InkRole::Cyan},
    {0x12, models::InkRole::White},
    {0x01, models::InkRole::Magenta},
    {0x11, models::InkRole::White2},
    {0x04, models::InkRole::Yellow},
}};

struct EngineEntry {
    std::string_view id;
    std::string_view name;
};

inline constexpr std::array<EngineEntry, 9> ENGINE_LIBRARY{{
    {"epson-l800", "Epson L800 engine"},
    {"epson-l805", "Epson L805 engine"},
    {"epson-l1800", "Epson L1800 engine — model string UNKNOWN to this app"},
    {"epson-xp-600", "Epson XP-600 — retail engine; also a printhead name"},
    {"epson-tx800", "Epson TX800 — printhead name; retail engine is the Stylus Photo TX800FW"},
    {"epson-i3200", "Epson i3200 printhead — no device identity"},
    {"epson-4720", "Epson 4720 printhead — no device identity"},
    {"epson-5113", "Epson 5113 printhead — no device identity"},
    {"unknown-escp2", "Unrecognised ESC/P2-class engine — identity not in this library"},
}};

// "Cyan", "Magenta", "Yellow", "Black", "White", "White2", "Varnish", "Unassigned".
std::string_view ink_role_display_name(models::InkRole role);

// Exact, case-sensitive; none for anything else.
const EngineEntry* engine_by_id(std::string_view id);
// Only the L800 and L1800 have documented ESC/P2 data that streams can be composed from.
bool engine_has_print_data(const std::optional<std::string>& engine_id);

NativeSetup default_native_setup(std::string_view profile_id);
std::string native_setup_key(std::string_view profile_id);

// The stored form: compact, keys in order, nulls written, reals in their shortest form.
std::string native_setup_text(const NativeSetup& setup);
// The stored text as a document of `profile_id`: none when it does not read, is followed by more
// than white space, or names another profile.
std::optional<NativeSetup> read_stored_native_setup(std::string_view text, std::string_view profile_id);

struct LoadedSetup {
    NativeSetup setup;
    std::optional<std::string> unreadable_text;  // the stored text that was replaced by the default
};
// The document on a connection the caller has locked; fails only when the settings read fails.
Result<LoadedSetup> load_native_setup_on(db::Connection& conn, std::string_view profile_id);
// The same taking the lock; a stored text that does not read is logged once per profile and run.
Result<NativeSetup> load_native_setup(Guarded<db::Connection>& db, std::string_view profile_id);

Status save_native_setup_on(db::Connection& conn, const NativeSetup& setup);
Status save_native_setup(Guarded<db::Connection>& db, const NativeSetup& setup);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct RecordTraits<native_print::SlotAssignment> {
    using R = native_print::SlotAssignment;
    static constexpr std::string_view name = "SlotAssignment";
    static constexpr auto fields =
        std::make_tuple(field("colorbyte", &R::colorbyte), field("role", &R::role));
};
template <>
struct RecordTraits<native_print::NozzleRecord> {
    using R = native_print::NozzleRecord;
    static constexpr std::string_view name = "NozzleRecord";
    static constexpr auto fields =
        std::make_tuple(field("recordedAt", &R::recorded_at), field("allChannelsFire", &R::all_channels_fire),
                        field("notes", &R::notes));
};
template <>
struct RecordTraits<native_print::MediaTestRecord> {
    using R = native_print::MediaTestRecord;
    static constexpr std::string_view name = "MediaTestRecord";
    static constexpr auto fields =
        std::make_tuple(field("recordedAt", &R::recorded_at), field("initialFeedMm", &R::initial_feed_mm),
                        field("marked", &R::marked), field("landedNote", &R::landed_note),
                        field("streamSha256", &R::stream_sha256));
};
template <>
struct RecordTraits<native_print::RegistrationRecord> {
    using R = native_print::RegistrationRecord;
    static constexpr std::string_view name = "RegistrationRecord";
    static constexpr auto fields =
        std::make_tuple(field("recordedAt", &R::recorded_at), field("aligned", &R::aligned),
                        field("whiteOffsetXMm", &R::white_offset_x_mm),
                        field("whiteOffsetYMm", &R::white_offset_y_mm), field("notes", &R::notes));
};
template <>
struct RecordTraits<native_print::NativeSetup> {
    using R = native_print::NativeSetup;
    static constexpr std::string_view name = "NativeSetup";
    static constexpr auto fields = std::make_tuple(
        field("profileId", &R::profile_id), field("engineId", &R::engine_id), field("queue", &R::queue),
        field("assignment", &R::assignment), field("nozzleCheck", &R::nozzle_check),
        field("mediaTest", &R::media_test), field("registration", &R::registration));
};

}  // namespace quorvex::json
