#pragma once
// Supervised control of a 3D printer: the one control session (the Virtual Super Racer in
// SIMULATION, or a real printer as a SUPERVISED_TEST with someone at it and every action in the
// local log), its worker that follows the card listing and SD prints, the operator's actions and
// the closing. Lock order: `Printer3dControl`'s mutex, then the session's; the worker takes only
// the session's, and never while it waits for the port. A stop takes the session's lock alone to
// write M112, so it never waits behind a connect or another command's outer lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "printer3d/clock.h"
#include "printer3d/gcode_file.h"
#include "printer3d/session.h"

namespace quorvex::printer3d {

// The target that opens the Virtual Super Racer.
inline constexpr std::string_view virtual_super_racer_target = "__virtual_super_racer__";
inline constexpr std::string_view simulation_port = "SIMULATION";
inline constexpr std::string_view supervised_log_note =
    "local evidence only; changes no catalog and unlocks nothing for anyone";
// At most this many entries of one card listing are kept; further ones are dropped.
inline constexpr std::size_t max_sd_listing = 4096;

enum class ControlMode : std::uint8_t { SUPERVISED_TEST, SIMULATION };
enum class JobKind : std::uint8_t { STREAM, SD };
enum class ControlJobState : std::uint8_t {
    STARTING,
    RUNNING,
    PAUSED,
    PAUSED_BY_PRINTER,
    DONE,
    ABORTED,
    INTERRUPTED,
    FAULTED,
    STOPPED,
};
bool job_is_active(ControlJobState state);
// The state's word in the supervised log ("PausedByPrinter").
std::string_view job_state_word(ControlJobState state);

struct SdFileEntry {
    std::string name;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> long_name;
    bool operator==(const SdFileEntry&) const = default;
};

// Why a stream must stop sending.
namespace stream_fault {
struct FirmwareError {
    std::string message;
    bool kill = false;
};
struct PrinterRestarted {};
struct ResendOutOfRange {
    std::uint32_t line = 0;
};
struct ResendUnparsable {
    std::string raw;
};
struct LineNotFrameable {
    std::uint64_t index = 0;
    std::string line;
};
}  // namespace stream_fault
using StreamFault =
    std::variant<stream_fault::FirmwareError, stream_fault::PrinterRestarted, stream_fault::ResendOutOfRange,
                 stream_fault::ResendUnparsable, stream_fault::LineNotFrameable>;
std::string describe_stream_fault(const StreamFault& fault);

// A streamed file: its commands, one line in flight at a time, and the counters.
struct StreamState {
    std::shared_ptr<const GcodeCommands> lines;
    std::optional<StreamFault> fault;
    std::uint32_t first_line_number = 1;
    std::uint64_t window = 1;
    std::uint64_t sent = 0;
    std::uint64_t acked = 0;
    std::uint64_t oks_to_swallow = 0;
    std::uint64_t resends = 0;
    std::uint64_t busy_reports = 0;
    std::size_t total() const { return lines ? lines->size() : 0; }
};
// "N{n} {line}*{xor}" for the line at `index`; nothing when the line cannot carry a checksum.
std::optional<std::string> frame_stream_line(std::uint32_t first_line_number, std::uint64_t index,
                                             std::string_view line);

struct ControlJob {
    std::string name;
    std::optional<std::string> message;
    std::optional<StreamState> stream;
    Instant started;
    std::optional<Instant> fault_timer;
    JobKind kind = JobKind::SD;
    bool start_command_sent = false;
    bool printing_seen = false;
    ControlJobState state = ControlJobState::STARTING;
    // While the printer is silent the job shows the silence message; the earlier one comes back
    // with the next line.
    bool silence_shown = false;
    std::optional<std::string> before_silence;
};

struct ControlSession {
    Printer3dSession status;
    std::string port;
    std::optional<std::vector<SdFileEntry>> sd_files;
    std::optional<std::vector<SdFileEntry>> pending_listing;
    bool pending_listing_full_warned = false;
    std::optional<ControlJob> job;
    std::optional<std::filesystem::path> log_path;
    ControlMode mode = ControlMode::SIMULATION;
    bool emergency_stopped = false;
    std::optional<bool> emergency_stop_sent;  // whether the last M112 reached the port
};

struct ControlJobSnapshot {
    JobKind kind = JobKind::SD;
    std::string name;
    ControlJobState state = ControlJobState::STARTING;
    std::optional<std::uint64_t> acked, total, resends, busy_reports;
    std::optional<std::string> message;
    bool operator==(const ControlJobSnapshot&) const = default;
};

struct ControlSnapshot {
    ControlMode mode = ControlMode::SIMULATION;
    Printer3dLinkSnapshot status;
    std::optional<std::vector<SdFileEntry>> sd_files;
    std::optional<ControlJobSnapshot> job;
    bool emergency_stopped = false;
    std::optional<bool> emergency_stop_sent;
    std::optional<std::string> log_path;
    bool operator==(const ControlSnapshot&) const = default;
};

struct SupervisedLogRecord {
    std::string action;
    std::uint64_t at_unix_ms = 0;
    std::optional<std::string> firmware;
    std::optional<std::string> machine_type;
    std::string note;
    std::string outcome;
    std::string port;
};

// The operator's request.
namespace control_action {
struct ListSd {};
struct StartSd {
    std::string file;
    bool confirmed = false;
};
struct StartStream {
    std::string path;
    bool confirmed = false;
};
struct Pause {};
struct Resume {
    bool confirmed = false;
};
struct Abort {};
struct HeatersOff {};
struct Stop {};
struct MarkSupervisedSuccess {};
}  // namespace control_action
using ControlAction =
    std::variant<control_action::ListSd, control_action::StartSd, control_action::StartStream,
                 control_action::Pause, control_action::Resume, control_action::Abort,
                 control_action::HeatersOff, control_action::Stop, control_action::MarkSupervisedSuccess>;
// "LIST_SD", "START_SD {file}", … as the supervised log names the action.
std::string control_action_label(const ControlAction& action);

// A session over an opened link, its CONNECT record written (supervised); the link is dropped on
// a refusal.
Result<ControlSession> open_control_session(std::unique_ptr<machine::MachineLink> link, std::string port,
                                            bool supervised, std::optional<std::filesystem::path> log_path,
                                            Instant now);
ControlSnapshot control_snapshot_at(const ControlSession& session, Instant now);

// A control session's snapshot without the status link's ages, and the instants they count from.
struct ControlView {
    ControlSnapshot snapshot;
    Printer3dLinkInstants instants;
    ControlSnapshot at(Instant now) const;
};
ControlView control_view(const ControlSession& session);
// One printable-ASCII command line to the printer; a failed write marks the link lost.
Status send_control_line(ControlSession& session, std::string_view line);
// Sets the job's state and message and records it as a JOB_ line (a failed record only warns).
void end_control_job(ControlSession& session, ControlJobState state, std::string message);
// Appends one record in a supervised test (one write, synced); nothing in simulation.
Status write_supervised_log(const ControlSession& session, std::string_view action, std::string_view outcome);

// Ends an active job INTERRUPTED with the message for `reason` ("The link was lost").
void interrupt_control_job(ControlSession& session, std::string_view reason);
void mark_job_link_lost(ControlSession& session);

// One step of the worker at `now`: the status step, the received lines for the listing and the
// job, the silence message and the link check. The pause before the next step.
std::chrono::milliseconds control_worker_step(ControlSession& session, Instant now, bool emergency);

// The session with what the worker and a stop share without the session's lock.
struct SharedControl {
    std::mutex mutex;
    ControlSession session;
    int readable_fd = -1;                // a duplicate of the serial port, polled without the lock
    std::atomic<bool> emergency{false};  // set by a stop before it waits for the lock
    // What the session showed when its lock was last released through a `ShowingLock`: a snapshot
    // reads it without the lock, which a step or an action may hold while it writes to the port.
    std::atomic<std::shared_ptr<const ControlView>> shown;
    void show_locked();
    void close_readable();
    ~SharedControl();
};

// Steps the session until `stop` is set or the link is gone.
void run_supervised_stream(const std::shared_ptr<SharedControl>& shared,
                           const std::shared_ptr<std::atomic<bool>>& stop, Printer3dClock& clock);

// A stop's two halves: the flag and M112, then its log record and the job's end.
Status send_emergency_stop(ControlSession& session);
void record_emergency_stop(ControlSession& session, const Status& sent);

// A stream file read and checked before any lock is taken.
using StreamFile = Result<std::shared_ptr<const GcodeCommands>>;
StreamFile read_stream_file(const std::string& path);

// The action's work with the session already locked (everything but a stop). A startStream uses
// `stream_file` when given, else reads the file itself.
Status execute_locked_action(ControlSession& session, const ControlAction& action, Instant now,
                             const StreamFile* stream_file = nullptr);

// The managed control state: at most one session, its stop flag and its worker.
class Printer3dControl {
public:
    Printer3dControl(std::filesystem::path log_path, Printer3dClock& clock);
    ~Printer3dControl();
    Printer3dControl(const Printer3dControl&) = delete;
    Printer3dControl& operator=(const Printer3dControl&) = delete;

    // `status_link_connected`: whether the read-only status link is CONNECTED now.
    Result<ControlSnapshot> connect(const std::string& target, bool supervised, bool status_link_connected);
    // Serves an opened link (a test's) as a control session.
    Result<ControlSnapshot> connect_link(std::unique_ptr<machine::MachineLink> link, const std::string& port,
                                         bool supervised, int readable_fd);
    // Answers from what the session last showed, without the outer lock or the session's: it never
    // waits for a connect, an action or a step that is writing to the port.
    std::optional<ControlSnapshot> snapshot();
    Result<ControlSnapshot> act(const ControlAction& action);
    Status disconnect(bool force);
    // Before the program ends (a quit or a restart): a supervised session whose job is active gets
    // the Stop's M112, as the workspace's Stop sends it (a simulated printer has nothing to stop),
    // then the session is closed. What was sent, for the process log: empty when nothing was.
    std::string stop_for_exit();

private:
    struct Entry {
        std::shared_ptr<SharedControl> shared;
        std::shared_ptr<std::atomic<bool>> stop;
        std::thread worker;
    };
    // Points the snapshots at the entry a connect leaves behind; declared after the outer lock.
    struct ShowEntryOnExit {
        Printer3dControl& control;
        ~ShowEntryOnExit() { control.shown_.store(control.entry_ ? control.entry_->shared : nullptr); }
    };
    void close_entry(Entry entry);
    void close_lost_locked();
    Result<ControlSnapshot> start_locked(Result<ControlSession> session, int readable_fd);
    Result<ControlSnapshot> emergency_stop();

    std::filesystem::path log_path_;
    Printer3dClock& clock_;
    std::mutex mutex_;  // the outer lock
    std::optional<Entry> entry_;
    std::mutex current_mutex_;  // guards `current_`, the session a stop reaches without the outer lock
    std::shared_ptr<SharedControl> current_;
    // The session of `entry_` the snapshots read, or none; set as a connect ends, cleared before a
    // disconnect closes the session, so it is never seen half closed.
    std::atomic<std::shared_ptr<SharedControl>> shown_;
};

}  // namespace quorvex::printer3d

namespace quorvex::json {

template <>
struct EnumTraits<printer3d::ControlMode> {
    static constexpr std::array<std::string_view, 2> names{"SUPERVISED_TEST", "SIMULATION"};
};
template <>
struct EnumTraits<printer3d::JobKind> {
    static constexpr std::array<std::string_view, 2> names{"STREAM", "SD"};
};
template <>
struct EnumTraits<printer3d::ControlJobState> {
    static constexpr std::array<std::string_view, 9> names{"STARTING",          "RUNNING", "PAUSED",
                                                           "PAUSED_BY_PRINTER", "DONE",    "ABORTED",
                                                           "INTERRUPTED",       "FAULTED", "STOPPED"};
};
template <>
struct RecordTraits<printer3d::SdFileEntry> {
    using T = printer3d::SdFileEntry;
    static constexpr std::string_view name = "SdFileEntry";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("sizeBytes", &T::size_bytes), field("longName", &T::long_name));
};
template <>
struct RecordTraits<printer3d::ControlJobSnapshot> {
    using T = printer3d::ControlJobSnapshot;
    static constexpr std::string_view name = "ControlJobSnapshot";
    static constexpr auto fields =
        std::make_tuple(field("kind", &T::kind), field("name", &T::name), field("state", &T::state),
                        field("acked", &T::acked), field("total", &T::total), field("resends", &T::resends),
                        field("busyReports", &T::busy_reports), field("message", &T::message));
};
template <>
struct RecordTraits<printer3d::ControlSnapshot> {
    using T = printer3d::ControlSnapshot;
    static constexpr std::string_view name = "ControlSnapshot";
    static constexpr auto fields =
        std::make_tuple(field("mode", &T::mode), field("status", &T::status), field("sdFiles", &T::sd_files),
                        field("job", &T::job), field("emergencyStopped", &T::emergency_stopped),
                        field("emergencyStopSent", &T::emergency_stop_sent), field("logPath", &T::log_path));
};
template <>
struct RecordTraits<printer3d::SupervisedLogRecord> {
    using T = printer3d::SupervisedLogRecord;
    static constexpr std::string_view name = "SupervisedLogRecord";
    static constexpr auto fields =
        std::make_tuple(field("action", &T::action), field("atUnixMs", &T::at_unix_ms),
                        field("firmware", &T::firmware), field("machineType", &T::machine_type),
                        field("note", &T::note), field("outcome", &T::outcome), field("port", &T::port));
};
template <>
struct RecordTraits<printer3d::control_action::ListSd> {
    static constexpr std::string_view name = "variant ControlAction::ListSd";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer3d::control_action::StartSd> {
    using T = printer3d::control_action::StartSd;
    static constexpr std::string_view name = "variant ControlAction::StartSd";
    static constexpr auto fields =
        std::make_tuple(field("file", &T::file), field("confirmed", &T::confirmed));
};
template <>
struct RecordTraits<printer3d::control_action::StartStream> {
    using T = printer3d::control_action::StartStream;
    static constexpr std::string_view name = "variant ControlAction::StartStream";
    static constexpr auto fields =
        std::make_tuple(field("path", &T::path), field("confirmed", &T::confirmed));
};
template <>
struct RecordTraits<printer3d::control_action::Pause> {
    static constexpr std::string_view name = "variant ControlAction::Pause";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer3d::control_action::Resume> {
    using T = printer3d::control_action::Resume;
    static constexpr std::string_view name = "variant ControlAction::Resume";
    static constexpr auto fields = std::make_tuple(field("confirmed", &T::confirmed));
};
template <>
struct RecordTraits<printer3d::control_action::Abort> {
    static constexpr std::string_view name = "variant ControlAction::Abort";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer3d::control_action::HeatersOff> {
    static constexpr std::string_view name = "variant ControlAction::HeatersOff";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer3d::control_action::Stop> {
    static constexpr std::string_view name = "variant ControlAction::Stop";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer3d::control_action::MarkSupervisedSuccess> {
    static constexpr std::string_view name = "variant ControlAction::MarkSupervisedSuccess";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct TaggedTraits<printer3d::ControlAction> {
    static constexpr std::string_view name = "ControlAction";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 9> names{"listSd",     "startSd", "startStream",
                                                           "pause",      "resume",  "abort",
                                                           "heatersOff", "stop",    "markSupervisedSuccess"};
};

}  // namespace quorvex::json
