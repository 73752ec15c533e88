#pragma once
// The `machine` module, file by file (its tier and uses are in src/README.md): GRBL laser and CNC machines:
// the machine link interface (`link`), the serial port layer shared with the 3D printers (`serial`:
// `open_serial_port` with the hardware switch, exclusive use and raw 8N1 at any rate over termios2,
// `SerialLink` with its bounded waits and lost-device detection, the GRBL command-line check, the serial
// opener), the line assembly of received bytes with its 4096-byte cap (`line_assembler`), the registry with
// its entries and the `MachineSnapshot` record (`registry`), the GRBL reply grammar with the error and alarm
// texts and `apply_grbl_replies` (`grbl`), the exchanges on a locked entry: opening and closing links, the
// one read of a link with owed acknowledgements, the reply wait, the one-line exchange and the fresh status
// query (`adapter`), the simulated GRBL controller with its receive buffer, planner and moves timed on a
// clock it is given (`sim`), the serial port listing with its likely-controller hint and the lookup that
// takes a by-id link and its node as one port, over `discovery`'s USB serial walk, plus the reader of the
// macOS USB registry text (`ports`), the fixed GRBL preset table (`presets`), what a controller's stored
// answers establish (`capability`), the extent check a job passes before it is sent, the frame's program and
// the jog line (`job`), the console line's hazard classification (`console`), streaming a job under GRBL's
// character counting with its reply accounting and the ways a job stops (`stream`), and `MachineService` (the
// connection for the laser job log, the registry, the transport log, the activity log, the `/dev` and `/sys`
// roots of the listing, the latter `QUORVEX_SYSFS_ROOT` when set; the controller query "$I", "$$", "?";
// starting a job and one streaming worker per machine while its job runs or is paused, taking the entry's
// lock one step at a time and letting a waiting command in between steps; pause, resume, abort, STOP (written
// through the entry's link slot before the entry's lock), framing, homing, jogging and the console).
//
// What the machine commands work on: the machine registry (built once, with the two built-in
// machines) and the two logs every command writes to. Safe from any thread: the registry's lock
// is held only for a lookup, an entry's lock for one command's whole exchange with its controller,
// and the logs are written after that lock is released.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "discovery/serial_ports.h"
#include "machine/capability.h"
#include "machine/job.h"
#include "machine/ports.h"
#include "machine/registry.h"
#include "models/laser_job.h"
#include "printer/transport_log.h"

namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::machine {

// One structured transport-log entry for a machine command: interface SIMULATOR/SERIAL from the
// snapshot (UNKNOWN without one), printer state its status state (else UNKNOWN).
void record_machine_transport_event(printer::TransportLog& log,
                                    const std::optional<MachineSnapshot>& snapshot,
                                    std::string_view operation, printer::CommandClass command_class,
                                    std::string_view direction, std::uint64_t length, std::string result);

// The check every machine command makes before anything is logged: not blank after trimming, at
// most 128 bytes as given.
Status check_machine_id(std::string_view machine_id);

// The most elements a job may have.
inline constexpr std::size_t job_line_limit = 4'000'000;
// How many laser job rows a listing returns without a limit, and at most.
inline constexpr std::uint32_t laser_jobs_default_limit = 10;
inline constexpr std::uint32_t laser_jobs_limit_cap = 200;

class MachineService {
public:
    // Without `registry`, the built-in machines, the real one opening ports with `open_serial_port`.
    // The serial port listing looks in `roots`.
    MachineService(db::Database& db, printer::TransportLog& transport_log, state::ActivityLog& activity_log,
                   std::unique_ptr<MachineRegistry> registry = nullptr, discovery::DeviceRoots roots = {});
    // Stops the streaming workers and waits for them.
    ~MachineService();
    MachineService(const MachineService&) = delete;
    MachineService& operator=(const MachineService&) = delete;

    // Opens the machine's link: the simulated controller without `port_path`, the serial port at
    // `baud` (115200 when absent) with one. Blocks for the greeting wait (300 ms at most).
    Result<MachineSnapshot> connect(const std::string& machine_id,
                                    const std::optional<std::string>& port_path,
                                    std::optional<std::uint32_t> baud);
    Result<MachineSnapshot> disconnect(const std::string& machine_id);
    // A CONNECTED machine runs one streaming step of its job, then is asked for a fresh status
    // report (up to the 2 s reply deadline); any other is returned as it stands, without touching
    // the controller.
    Result<MachineSnapshot> snapshot(const std::string& machine_id);

    // The serial ports (opens nothing, so it runs with the hardware switch on), logged as
    // "OK: {n} port(s)" or "ERROR: {}".
    Result<std::vector<SerialDeviceInfo>> list_serial_ports();

    // Asks the connected controller "$I", "$$" and "?" in that order under the entry's lock and
    // applies every answer; an error line ends only its own step. The first failed exchange ends the
    // query (the later questions are not sent).
    Result<MachineSnapshot> query_info(const std::string& machine_id);

    // What the stored answers establish; sends nothing, logs nothing. An unknown preset id is no
    // declaration.
    Result<MachineCapabilityReport> capability_report(const std::string& machine_id,
                                                      const std::optional<std::string>& preset_id);

    // Checks the job (size, link, no job already streaming, the bed, an Idle controller, every line
    // sendable) and refuses it before anything is written; otherwise starts it, runs its first
    // streaming step and hands it to the machine's streaming worker. A started job with `record`
    // gets its row in the laser job log.
    Result<MachineSnapshot> run_job(const std::string& machine_id, std::vector<std::string> gcode,
                                    const std::optional<models::LaserJobRecord>& record);

    // Feed hold ("!") of a RUNNING job, which becomes PAUSED; a PAUSED job is left as it is.
    Result<MachineSnapshot> pause_job(const std::string& machine_id);
    // After a fresh status query in Idle or Hold: cycle start ("~") of a PAUSED job, which becomes
    // RUNNING, or of a RUNNING job held at the machine (it stays RUNNING).
    Result<MachineSnapshot> resume_job(const std::string& machine_id);
    // Feed hold and soft reset ("!" then 0x18), whatever each write returns; a RUNNING or PAUSED
    // job becomes ABORTED.
    Result<MachineSnapshot> abort_job(const std::string& machine_id);
    // Feed hold and soft reset written at once, before the entry's lock (another command may hold
    // it for a reply wait), then under it: a RUNNING or PAUSED job ABORTED, the status re-read.
    // Fails only when nothing is connected or the soft reset could not be written.
    Result<MachineSnapshot> stop(const std::string& machine_id);

    // "$H" after a fresh status query in Idle. A homing cycle that outlasts the reply deadline while
    // the controller reports Home returns the snapshot (state Home); its acknowledgement stays owed.
    Result<MachineSnapshot> home(const std::string& machine_id);
    // One relative jog "$J=G91…" after a fresh status query in Idle or Jog.
    Result<MachineSnapshot> jog(const std::string& machine_id, double dx_mm, double dy_mm, double dz_mm,
                                double feed_mm_min);

    // Traces `bounds` at `feed`, dark or at `power` (at most 10 % of $30), after checking it against
    // the reported travel and a fresh Idle status; each line waits for its acknowledgement, and a
    // rejected line is followed by "M5".
    Result<MachineSnapshot> frame(const std::string& machine_id, const BoundsMm& bounds, double feed_mm_min,
                                  std::optional<double> power);

    // One console line: refused with a line break inside, when it would move, light the laser or write
    // the controller's settings without `allow_motion`, and (but for "!" and "?") while a job
    // streams; motion and laser lines pass the readiness guard first. The controller's replies.
    Result<std::vector<std::string>> send_console(const std::string& machine_id, const std::string& line,
                                                  bool allow_motion);

    // The newest laser job rows: 10 without a limit, at most 200.
    Result<std::vector<models::LaserJobRecord>> recent_laser_jobs(std::optional<std::uint32_t> limit);

    // Before the program ends (a quit or a restart): every connected machine that may be moving (a
    // job streaming or held, the controller last reporting Run, Hold, Jog or Home, or a command in
    // the middle of an exchange with it) gets STOP's feed hold and soft reset, written through its
    // link slot so that no reply wait delays them, and no job line is written after them. The
    // streaming workers end. Each stop is logged; the ids of the machines stopped.
    std::vector<std::string> stop_for_exit();
    // Then, once the running commands have ended (it waits for each entry's lock): every link is
    // closed, a job still live ending ABORTED.
    void close_links_for_exit();

    MachineRegistry& registry() { return *registry_; }
    // Where the serial port listing looks.
    const discovery::DeviceRoots& roots() const { return roots_; }

    // Every machine registered with a serial opener (not the simulator-only ones), in registry
    // order, each entry locked as a command locks it (a streaming worker finishes its step first).
    // They stay locked until the list is dropped; the registry's own lock is not held meanwhile.
    std::vector<std::pair<std::string, Guarded<MachineEntry>::Locked>> lock_real_machines();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Locks a machine's entry for a command (`MachineRegistry::lock_entry`); a streaming worker lets
    // it in before its next step.
    Guarded<MachineEntry>::Locked lock_entry(const EntryHandle& entry);
    Result<MachineSnapshot> start_job(const std::string& machine_id, std::vector<std::string> gcode);
    // The frame of pause, resume and abort: the entry looked up and locked, a link required, then
    // `act(entry, handle)` under the lock. The caller has checked the id.
    template <typename Act>
    Result<MachineSnapshot> on_connected_entry(const std::string& machine_id, Act act);
    // A job action's transport-log entry: "OK", or "ERROR: " and the refusal.
    void record_job_action(const Result<MachineSnapshot>& outcome, const std::string& operation);
    // Starts the machine's streaming worker unless one still streams; the caller holds the entry's lock.
    void ensure_worker(const std::string& machine_id, const EntryHandle& entry);
    void stream_until_done(const EntryHandle& entry, const std::shared_ptr<std::atomic<bool>>& done);

    db::Database& db_;
    printer::TransportLog& transport_log_;
    state::ActivityLog& activity_log_;
    std::unique_ptr<MachineRegistry> registry_;
    discovery::DeviceRoots roots_;
    std::mutex workers_mutex_;
    std::map<std::string, Worker> workers_;
    std::atomic<bool> quitting_{false};
};

}  // namespace quorvex::machine
