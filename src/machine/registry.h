#pragma once
// The machines this program knows: one `MachineEntry` per machine, each behind its own lock, in
// the `MachineRegistry`, and `MachineSnapshot`, the copy of an entry the front end receives.
// Lock order: the registry's lock (held only for a lookup), then one entry's lock (held for a
// command's whole exchange with its controller, reply waits included).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "machine/link.h"
#include "machine/serial.h"
#include "machine/sim.h"

namespace quorvex::machine {

enum class LinkKind : std::uint8_t { Simulator, Serial };
enum class ConnState : std::uint8_t { Disconnected, Connecting, Connected, Error };
enum class MachineCategory : std::uint8_t {
    Dtg,
    Dtf,
    UvFlatbed,
    LaserEngrave,
    LaserCut,
    VinylCutter,
    ThreeDPrint,
    DesignOnly
};
enum class JobState : std::uint8_t { Idle, Running, Paused, Completed, Aborted, Errored };

// A position in mm; an axis the report did not give is absent.
struct PositionMm {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> z;
    bool operator==(const PositionMm&) const = default;
};

// The controller's X and Y travel in mm (its settings $130 and $131).
struct WorkAreaMm {
    double w = 0;
    double h = 0;
    bool operator==(const WorkAreaMm&) const = default;
};

// What the controller's last status report said.
struct MachineStatus {
    std::string state;  // Idle, Run, Hold, Jog, Alarm, Door, Check, Home, Sleep, or the controller's own word
    std::optional<std::uint8_t> sub_state;  // the n of Hold:n or Door:n
    std::optional<PositionMm> mpos_mm;
    std::optional<PositionMm> wpos_mm;
    std::optional<double> feed;   // mm/min
    std::optional<double> laser;  // spindle or laser power S
    std::string raw;              // the whole report line, trimmed, brackets included
    bool operator==(const MachineStatus&) const = default;
};

// The job being streamed to a machine; kept by job streaming. IDLE until a job starts.
struct JobStream {
    std::optional<std::uint64_t> started_at_ms;
    std::vector<std::string> lines;
    std::vector<std::size_t> line_lengths;
    std::size_t next_line = 0;
    std::size_t acknowledged = 0;
    std::size_t bytes_in_flight = 0;
    bool error_seen = false;
    std::uint16_t error_code = 0;
    bool alarm_seen = false;
    std::uint8_t alarm_code = 0;
    std::optional<std::string> last_error;
    std::size_t lines_written = 0;
    JobState state = JobState::Idle;
};

// The job as the front end sees it.
struct JobProgress {
    JobState state = JobState::Idle;
    std::uint64_t acked_lines = 0;
    std::uint64_t sent_lines = 0;  // the larger of the lines handed to the link and the lines acknowledged
    std::uint64_t total_lines = 0;
    std::optional<std::uint64_t> started_at_ms;
    std::optional<std::string> last_error;
    bool operator==(const JobProgress&) const = default;
};

// The record every machine command replies with: a copy of one entry.
struct MachineSnapshot {
    std::string machine_id;
    std::string nickname;
    MachineCategory category = MachineCategory::LaserEngrave;
    ConnState conn_state = ConnState::Disconnected;
    LinkKind link_kind = LinkKind::Simulator;
    bool is_simulation = false;
    std::optional<std::string> port_path;
    std::optional<std::string> firmware;
    std::optional<WorkAreaMm> work_area_mm;
    std::optional<MachineStatus> status;
    std::optional<JobProgress> job;  // none while the job is IDLE
    std::optional<std::string> last_error;
    bool operator==(const MachineSnapshot&) const = default;
};

// The machine's open link as STOP reaches it: under this slot's own short lock, never the entry's,
// so a stop goes out while another command holds the entry for a reply wait. `stopping` is set
// (under the slot's lock) before a stop writes its bytes: from then on no job line is written.
struct LinkSlot {
    std::mutex mutex;
    std::shared_ptr<MachineLink> link;
    bool stopping = false;
};

// One machine. Every member is read and written only under the entry's lock, except
// `link_slot`, which has its own.
struct MachineEntry {
    JobStream job;
    std::optional<WorkAreaMm> work_area;
    std::optional<MachineStatus> status;
    // The work coordinate offset the controller last reported: GRBL sends it only now and then,
    // so a report with the machine position alone takes its work position from this one.
    std::optional<std::vector<double>> work_offset;
    // The present of the simulated controller this entry opens (the steady clock when empty).
    SimClock sim_clock;
    std::string id;
    std::string nickname;
    std::optional<std::string> port_path;
    std::optional<std::string> firmware;
    std::optional<std::string> banner;
    std::optional<std::string> options;
    std::optional<std::string> last_error;
    std::chrono::milliseconds reply_deadline{2000};
    std::chrono::milliseconds greeting_wait{300};
    std::chrono::milliseconds poll_pause{5};
    std::shared_ptr<MachineLink> link;  // set and dropped through attach_link and detach_link
    std::map<std::uint16_t, std::string> settings;
    std::optional<SerialOpener> serial_opener;  // real machines only
    LinkKind link_kind = LinkKind::Simulator;
    bool simulated = false;
    ConnState conn_state = ConnState::Disconnected;
    MachineCategory category = MachineCategory::LaserEngrave;
    // Acknowledgements still owed by exchanges that gave up waiting for theirs: the next ones to
    // arrive answer those exchanges, not whoever reads next. A soft reset clears the count.
    std::uint64_t owed_acknowledgements = 0;
    std::shared_ptr<LinkSlot> link_slot = std::make_shared<LinkSlot>();
};

// Makes `link` the entry's open link, in the entry and in its slot.
void attach_link(MachineEntry& entry, std::shared_ptr<MachineLink> link);
// Drops the entry's link (in the entry and its slot); the device closes once no stop holds it.
void detach_link(MachineEntry& entry);

struct MachineInfo {
    std::string id;
    std::string nickname;
    bool simulated = false;  // registered as a simulator-only machine, with no serial opener
    MachineCategory category = MachineCategory::LaserEngrave;
};

using EntryHandle = std::shared_ptr<Guarded<MachineEntry>>;

// Fixed once built: machines are registered at start-up only.
class MachineRegistry {
public:
    // Registers a machine with a fresh entry (no link, DISCONNECTED, an IDLE empty job).
    void add(MachineInfo info, std::optional<SerialOpener> opener);
    // The entry of `id` (compared byte for byte), or not found "unknown machine '{}'. Registered
    // machines: [{}]". The registry's lock is released before the caller locks the entry.
    Result<EntryHandle> lookup(std::string_view id) const;
    // The record of `id` together with its entry.
    Result<std::pair<MachineInfo, EntryHandle>> lookup_with_info(std::string_view id) const;
    std::vector<MachineInfo> infos() const;
    // The entry's link slot, reached without the entry's lock (it is fixed for the entry's life).
    Result<std::shared_ptr<LinkSlot>> link_slot(std::string_view id) const;

    // Locks an entry for a caller other than its streaming worker. The worker takes the lock back
    // between its steps, and a std::mutex is not fair: it steps aside only while someone waits
    // here, so every command and every reader of a machine takes its entry this way.
    Guarded<MachineEntry>::Locked lock_entry(const EntryHandle& entry) const;
    // True while a caller waits in `lock_entry` (for any machine).
    bool entry_wanted() const { return waiting_.load() > 0; }

private:
    Result<std::size_t> find_index(std::string_view id) const;
    mutable std::atomic<int> waiting_{0};
    mutable std::mutex mutex_;
    std::vector<EntryHandle> entries_;
    std::vector<MachineInfo> infos_;
    std::vector<std::shared_ptr<LinkSlot>> slots_;
};

// The registry of this build: "acmer-s2-virtual" (the simulator) and "acmer-s2" (a real machine
// opened through `opener`), both LASER_ENGRAVE.
std::unique_ptr<MachineRegistry> make_builtin_registry(SerialOpener opener);

// The entry's record; the caller holds its lock. Changes nothing.
MachineSnapshot snapshot_machine_entry(const MachineEntry& entry);

// Looks `id` up and copies its record under the entry's lock (taken through `lock_entry`, so a
// streaming job lets it in at its next step); sends nothing.
Result<MachineSnapshot> machine_snapshot_by_id(const MachineRegistry& registry, std::string_view id);

// The snapshot as the command's reply: compact JSON, every key present.
std::string snapshot_json(const MachineSnapshot& snapshot);

}  // namespace quorvex::machine

namespace quorvex::json {

template <>
struct EnumTraits<machine::LinkKind> {
    static constexpr std::array<std::string_view, 2> names{"SIMULATOR", "SERIAL"};
};
template <>
struct EnumTraits<machine::ConnState> {
    static constexpr std::array<std::string_view, 4> names{"DISCONNECTED", "CONNECTING", "CONNECTED",
                                                           "ERROR"};
};
template <>
struct EnumTraits<machine::MachineCategory> {
    static constexpr std::array<std::string_view, 8> names{"DTG",           "DTF",        "UV_FLATBED",
                                                           "LASER_ENGRAVE", "LASER_CUT",  "VINYL_CUTTER",
                                                           "THREE_D_PRINT", "DESIGN_ONLY"};
};
template <>
struct EnumTraits<machine::JobState> {
    static constexpr std::array<std::string_view, 6> names{"IDLE",      "RUNNING", "PAUSED",
                                                           "COMPLETED", "ABORTED", "ERRORED"};
};

template <>
struct RecordTraits<machine::PositionMm> {
    using T = machine::PositionMm;
    static constexpr std::string_view name = "PositionMm";
    static constexpr auto fields = std::make_tuple(field("x", &T::x), field("y", &T::y), field("z", &T::z));
};
template <>
struct RecordTraits<machine::WorkAreaMm> {
    using T = machine::WorkAreaMm;
    static constexpr std::string_view name = "WorkAreaMm";
    static constexpr auto fields = std::make_tuple(field("w", &T::w), field("h", &T::h));
};
template <>
struct RecordTraits<machine::MachineStatus> {
    using T = machine::MachineStatus;
    static constexpr std::string_view name = "MachineStatus";
    static constexpr auto fields =
        std::make_tuple(field("state", &T::state), field("subState", &T::sub_state),
                        field("mposMm", &T::mpos_mm), field("wposMm", &T::wpos_mm), field("feed", &T::feed),
                        field("laser", &T::laser), field("raw", &T::raw));
};
template <>
struct RecordTraits<machine::JobProgress> {
    using T = machine::JobProgress;
    static constexpr std::string_view name = "JobProgress";
    static constexpr auto fields =
        std::make_tuple(field("state", &T::state), field("ackedLines", &T::acked_lines),
                        field("sentLines", &T::sent_lines), field("totalLines", &T::total_lines),
                        field("startedAtMs", &T::started_at_ms), field("lastError", &T::last_error));
};
template <>
struct RecordTraits<machine::MachineSnapshot> {
    using T = machine::MachineSnapshot;
    static constexpr std::string_view name = "MachineSnapshot";
    static constexpr auto fields = std::make_tuple(
        field("machineId", &T::machine_id), field("nickname", &T::nickname), field("category", &T::category),
        field("connState", &T::conn_state), field("linkKind", &T::link_kind),
        field("isSimulation", &T::is_simulation), field("portPath", &T::port_path),
        field("firmware", &T::firmware), field("workAreaMm", &T::work_area_mm), field("status", &T::status),
        field("job", &T::job), field("lastError", &T::last_error));
};

}  // namespace quorvex::json
