#pragma once
// Where a native machine stands in its bring-up sequence (engine, queue, nozzles, a bar that
// marks the media, proved white slots, registration), computed from its setup document and its
// channel observations on every read; nothing of it is stored. The step details are the owner's
// calibration guidance.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/channel_observation.h"
#include "native_print/setup.h"

namespace quorvex::native_print {

enum class SetupStepId : std::uint8_t { Engine, Queue, Nozzles, MarksMedia, WhiteSlots, Registration };
// TODO: the owner can act now; BLOCKED: an earlier step must be finished first.
enum class StepState : std::uint8_t { Done, Todo, Blocked };

struct SetupStep {
    SetupStepId id = SetupStepId::Engine;
    StepState state = StepState::Todo;
    std::string detail;
    bool operator==(const SetupStep&) const = default;
};

struct NativeSetupStatus {
    std::vector<SetupStep> steps;  // always six, in SetupStepId order
    bool colour_unlocked = false;
    bool white_unlocked = false;
    bool operator==(const NativeSetupStatus&) const = default;
};

struct SlotView {
    std::uint8_t colorbyte = 0;
    std::string firmware_name;
    models::InkRole role = models::InkRole::Unassigned;
    std::optional<models::ObservedInk> latest_ink;
    std::optional<std::string> latest_at;
    bool white_candidate = false;
    bool operator==(const SlotView&) const = default;
};

struct EngineView {
    std::string id;
    std::string name;
    bool has_print_data = false;
    bool operator==(const EngineView&) const = default;
};

struct NativeSetupView {
    NativeSetup setup;
    NativeSetupStatus status;
    std::vector<SlotView> slots;
    std::vector<EngineView> engines;
    bool is_flatbed = false;
    double default_feed_mm = 10.0;
    double max_feed_mm = 60.0;
    bool operator==(const NativeSetupView&) const = default;
};

// "slot 0x12 and slot 0x11"
std::string format_slot_list(const std::vector<std::uint8_t>& colorbytes);

// Pure: the six steps and both unlock flags from the document, the engine's print-data flag and
// the newest observed ink of each colorbyte.
NativeSetupStatus evaluate_setup_steps(const NativeSetup& setup, bool engine_ready,
                                       const std::map<std::uint8_t, models::ObservedInk>& latest_ink);

// The newest observation of each colorbyte of the profile.
Result<std::map<std::uint8_t, models::ChannelObservation>> latest_observations_by_colorbyte(
    Guarded<db::Connection>& db, std::string_view profile_id);

Result<NativeSetupStatus> compute_native_setup_status(Guarded<db::Connection>& db, const NativeSetup& setup);

// The view of a printer profile that exists (NotFound otherwise), from its stored document.
Result<NativeSetupView> native_setup_status(Guarded<db::Connection>& db, std::string_view profile_id);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct EnumTraits<native_print::SetupStepId> {
    static constexpr std::array<std::string_view, 6> names{"ENGINE",      "QUEUE",       "NOZZLES",
                                                           "MARKS_MEDIA", "WHITE_SLOTS", "REGISTRATION"};
};
template <>
struct EnumTraits<native_print::StepState> {
    static constexpr std::array<std::string_view, 3> names{"DONE", "TODO", "BLOCKED"};
};
template <>
struct RecordTraits<native_print::SetupStep> {
    using R = native_print::SetupStep;
    static constexpr std::string_view name = "SetupStep";
    static constexpr auto fields =
        std::make_tuple(field("id", &R::id), field("state", &R::state), field("detail", &R::detail));
};
template <>
struct RecordTraits<native_print::NativeSetupStatus> {
    using R = native_print::NativeSetupStatus;
    static constexpr std::string_view name = "NativeSetupStatus";
    static constexpr auto fields =
        std::make_tuple(field("steps", &R::steps), field("colourUnlocked", &R::colour_unlocked),
                        field("whiteUnlocked", &R::white_unlocked));
};
template <>
struct RecordTraits<native_print::SlotView> {
    using R = native_print::SlotView;
    static constexpr std::string_view name = "SlotView";
    static constexpr auto fields =
        std::make_tuple(field("colorbyte", &R::colorbyte), field("firmwareName", &R::firmware_name),
                        field("role", &R::role), field("latestInk", &R::latest_ink),
                        field("latestAt", &R::latest_at), field("whiteCandidate", &R::white_candidate));
};
template <>
struct RecordTraits<native_print::EngineView> {
    using R = native_print::EngineView;
    static constexpr std::string_view name = "EngineView";
    static constexpr auto fields = std::make_tuple(field("id", &R::id), field("name", &R::name),
                                                   field("hasPrintData", &R::has_print_data));
};
template <>
struct RecordTraits<native_print::NativeSetupView> {
    using R = native_print::NativeSetupView;
    static constexpr std::string_view name = "NativeSetupView";
    static constexpr auto fields =
        std::make_tuple(field("setup", &R::setup), field("status", &R::status), field("slots", &R::slots),
                        field("engines", &R::engines), field("isFlatbed", &R::is_flatbed),
                        field("defaultFeedMm", &R::default_feed_mm), field("maxFeedMm", &R::max_feed_mm));
};

}  // namespace quorvex::json
