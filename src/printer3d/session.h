#pragma once
// The read-only status link of a Marlin 3D printer: the session over one opened link (firmware,
// capabilities, temperatures, position, SD progress, silence and loss), its step, the report-only
// query sender, and the snapshot the front end receives. Everything it writes goes through
// `send_marlin_status_query`, which sends only M115, M105, M114, M27 and M119.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "machine/link.h"
#include "printer3d/clock.h"
#include "protocol/marlin.h"

namespace quorvex::printer3d {

// A printer may report at most this many capability names; further new names are dropped.
inline constexpr std::size_t max_capabilities = 256;

struct CapabilityEntry {
    std::string name;
    std::optional<bool> enabled;
    std::string raw;
};

struct Printer3dSession {
    std::unique_ptr<machine::MachineLink> link;  // absent once lost or closed
    std::string port_path;
    bool allows_control = false;
    bool auto_query = true;
    Instant opened_at;
    std::optional<Instant> last_line_at;
    std::optional<Instant> last_query_at;
    std::uint64_t query_turn = 0;
    std::uint64_t awaiting_ok = 0;
    std::optional<protocol::FirmwareInfo> firmware;
    std::vector<CapabilityEntry> capabilities;
    std::optional<protocol::TemperatureReport> temperatures;
    std::optional<Instant> temperatures_at;
    std::optional<Instant> auto_report_at;
    std::optional<protocol::PositionReport> position;
    std::optional<Instant> position_at;
    std::optional<protocol::SdProgress> sd;
    std::optional<Instant> sd_at;
    std::optional<std::string> last_error;
    std::optional<std::string> lost_reason;
    // M115 is asked again after a restart, and every 5 s until an answer is stored: a board that
    // resets when the port opens loses the first one in its boot loader.
    bool firmware_asked_again = false;  // a restart asks for M115 at the next query slot
    Instant firmware_asked_at;
    bool capabilities_full_warned = false;
};

// Sends one of the five report-only queries; anything else is refused and nothing is written.
Status send_marlin_status_query(Printer3dSession& session, std::string_view query);

// A session over `link`; M115 goes out first. On a failed M115 the link is dropped.
Result<Printer3dSession> open_printer3d_session(std::unique_ptr<machine::MachineLink> link,
                                                std::string port_path, Instant now, bool allows_control);
// One step at `now`: the lines received, the readings they carry, the silence rule and at most one
// rotation query. The lines in arrival order. On a serial link only the bytes already received
// are taken, never a read that waits.
std::vector<std::string> printer3d_link_step(Printer3dSession& session, Instant now);
void mark_printer3d_link_lost(Printer3dSession& session, std::string reason);

enum class Printer3dLinkState : std::uint8_t { CONNECTED, LOST, DISCONNECTED };

struct HeaterSnapshot {
    std::optional<double> actual_c;
    std::optional<double> target_c;
    bool operator==(const HeaterSnapshot&) const = default;
};
struct CapabilitySnapshot {
    std::string name;
    std::optional<bool> enabled;
    bool operator==(const CapabilitySnapshot&) const = default;
};
struct PositionSnapshot {
    std::optional<double> x, y, z, e;
    std::string raw;
    bool operator==(const PositionSnapshot&) const = default;
};
struct SdNotPrintingSnapshot {
    std::string raw;
    bool operator==(const SdNotPrintingSnapshot&) const = default;
};
struct SdPrintingSnapshot {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string raw;
    bool operator==(const SdPrintingSnapshot&) const = default;
};
using SdSnapshot = std::variant<SdNotPrintingSnapshot, SdPrintingSnapshot>;

struct Printer3dLinkSnapshot {
    Printer3dLinkState state = Printer3dLinkState::DISCONNECTED;
    std::optional<std::string> port_path;
    std::optional<std::string> lost_reason;
    std::optional<std::string> firmware_name;
    std::optional<std::string> machine_type;
    std::optional<std::uint32_t> extruder_count;
    std::optional<std::string> firmware_raw;
    std::vector<CapabilitySnapshot> capabilities;
    std::optional<HeaterSnapshot> hotend;
    std::optional<HeaterSnapshot> bed;
    std::optional<std::uint64_t> temperature_age_ms;
    std::optional<PositionSnapshot> position;
    std::optional<std::uint64_t> position_age_ms;
    std::optional<SdSnapshot> sd;
    std::optional<std::uint64_t> sd_age_ms;
    std::optional<std::uint64_t> last_line_age_ms;
    std::optional<std::string> last_error;
    bool operator==(const Printer3dLinkSnapshot&) const = default;
};

Printer3dLinkSnapshot printer3d_link_snapshot_at(const Printer3dSession& session, Instant now);

// When the snapshot's aged readings were taken: each one set only when the snapshot shows its age.
struct Printer3dLinkInstants {
    std::optional<Instant> temperatures_at;
    std::optional<Instant> position_at;
    std::optional<Instant> sd_at;
    std::optional<Instant> last_line_at;
};

// A session's snapshot without its ages, and the instants they count from: what a session shows,
// kept apart from the session so it can be read without the session's lock.
struct Printer3dLinkView {
    Printer3dLinkSnapshot snapshot;
    Printer3dLinkInstants instants;
    // The snapshot the session would give at `now`.
    Printer3dLinkSnapshot at(Instant now) const;
};

Printer3dLinkView printer3d_link_view(const Printer3dSession& session);
// Sets the ages of `snapshot` from `instants` at `now`.
void set_printer3d_ages(Printer3dLinkSnapshot& snapshot, const Printer3dLinkInstants& instants, Instant now);

// Holds a shared session's lock (`Shared::mutex`) and, on release, has the session show what it
// holds then (`Shared::show_locked`), so that a snapshot never needs the lock: a step or an action
// holds it while it writes to the port, which may take the port's whole time-out.
template <class Shared>
class ShowingLock {
public:
    explicit ShowingLock(Shared& shared) : shared_(shared) { shared_.mutex.lock(); }
    ~ShowingLock() {
        try {
            shared_.show_locked();
        } catch (...) {
            // Only the view's allocation can fail; the last view stands until the next release.
        }
        shared_.mutex.unlock();
    }
    ShowingLock(const ShowingLock&) = delete;
    ShowingLock& operator=(const ShowingLock&) = delete;

private:
    Shared& shared_;
};

}  // namespace quorvex::printer3d

namespace quorvex::json {

template <>
struct EnumTraits<printer3d::Printer3dLinkState> {
    static constexpr std::array<std::string_view, 3> names{"CONNECTED", "LOST", "DISCONNECTED"};
};
template <>
struct RecordTraits<printer3d::HeaterSnapshot> {
    using T = printer3d::HeaterSnapshot;
    static constexpr std::string_view name = "Printer3dHeater";
    static constexpr auto fields =
        std::make_tuple(field("actualC", &T::actual_c), field("targetC", &T::target_c));
};
template <>
struct RecordTraits<printer3d::CapabilitySnapshot> {
    using T = printer3d::CapabilitySnapshot;
    static constexpr std::string_view name = "Printer3dCapability";
    static constexpr auto fields = std::make_tuple(field("name", &T::name), field("enabled", &T::enabled));
};
template <>
struct RecordTraits<printer3d::PositionSnapshot> {
    using T = printer3d::PositionSnapshot;
    static constexpr std::string_view name = "Printer3dPosition";
    static constexpr auto fields = std::make_tuple(field("x", &T::x), field("y", &T::y), field("z", &T::z),
                                                   field("e", &T::e), field("raw", &T::raw));
};
template <>
struct RecordTraits<printer3d::SdNotPrintingSnapshot> {
    using T = printer3d::SdNotPrintingSnapshot;
    static constexpr std::string_view name = "Printer3dSdNotPrinting";
    static constexpr auto fields = std::make_tuple(field("raw", &T::raw));
};
template <>
struct RecordTraits<printer3d::SdPrintingSnapshot> {
    using T = printer3d::SdPrintingSnapshot;
    static constexpr std::string_view name = "Printer3dSdPrinting";
    static constexpr auto fields =
        std::make_tuple(field("done", &T::done), field("total", &T::total), field("raw", &T::raw));
};
template <>
struct TaggedTraits<printer3d::SdSnapshot> {
    static constexpr std::string_view name = "Printer3dSd";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 2> names{"notPrinting", "printing"};
};
template <>
struct RecordTraits<printer3d::Printer3dLinkSnapshot> {
    using T = printer3d::Printer3dLinkSnapshot;
    static constexpr std::string_view name = "Printer3dLinkSnapshot";
    static constexpr auto fields = std::make_tuple(
        field("state", &T::state), field("portPath", &T::port_path), field("lostReason", &T::lost_reason),
        field("firmwareName", &T::firmware_name), field("machineType", &T::machine_type),
        field("extruderCount", &T::extruder_count), field("firmwareRaw", &T::firmware_raw),
        field("capabilities", &T::capabilities), field("hotend", &T::hotend), field("bed", &T::bed),
        field("temperatureAgeMs", &T::temperature_age_ms), field("position", &T::position),
        field("positionAgeMs", &T::position_age_ms), field("sd", &T::sd), field("sdAgeMs", &T::sd_age_ms),
        field("lastLineAgeMs", &T::last_line_age_ms), field("lastError", &T::last_error));
};

}  // namespace quorvex::json
