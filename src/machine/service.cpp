/*
 * Carries out the operator's commands on the registered machines: connecting, streaming a job,
 * motion, console lines, stopping and shutting down. A typical command checks the id, looks the
 * entry up, locks it, tests the machine's state, sends, and returns a snapshot built under that
 * lock; logging follows after the lock is released. A running job lives in the locked MachineEntry
 * and is moved on by pump_job_stream, called from start_job, from snapshot and from one worker
 * thread per machine. stop and stop_for_exit write through the link slot, which has its own mutex,
 * so they need not wait for a command that holds the entry. At shutdown stop_for_exit has to run
 * before close_links_for_exit, because it skips a machine without a link.
 */
#include "machine/service.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "base/real_text.h"
#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/laser_job_repo.h"
#include "machine/adapter.h"
#include "machine/console.h"
#include "machine/grbl.h"
#include "machine/job.h"
#include "machine/presets.h"
#include "machine/serial.h"
#include "machine/stream.h"
#include "printer/usb_printer.h"
#include "state/app_ctx.h"

namespace quorvex::machine {

namespace {
constexpr std::size_t machine_id_limit = 128;
}

void record_machine_transport_event(printer::TransportLog& log,
                                    const std::optional<MachineSnapshot>& snapshot,
                                    std::string_view operation, printer::CommandClass command_class,
                                    std::string_view direction, std::uint64_t length, std::string result) {
    printer::TransportLogEntry entry;
    entry.timestamp = now_rfc3339();
    entry.operation = std::string(operation);
    // Without a snapshot, as after a failed lookup or a refusal, the kind of machine is logged as
    // UNKNOWN instead of being guessed.
    entry.interface = !snapshot ? "UNKNOWN" : snapshot->is_simulation ? "SIMULATOR" : "SERIAL";
    entry.direction = std::string(direction);
    entry.length = length;
    entry.result = std::move(result);
    // The status is optional inside the snapshot as well, so both are tested before the state is
    // read.
    entry.printer_state = snapshot && snapshot->status ? snapshot->status->state : std::string("UNKNOWN");
    entry.command_class = command_class;
    log.append(std::move(entry));
}

// The commands that take an id call this before anything else, so a refused id takes no entry lock
// and leaves no log entry. An id of exactly 128 bytes passes.
Status check_machine_id(std::string_view machine_id) {
    if (trim_unicode_whitespace(machine_id).empty()) {
        return fail(AppError::invalid_input("no machine was named — machineId is empty. Nothing was sent."));
    }
    if (machine_id.size() > machine_id_limit) {
        return fail(AppError::invalid_input(
            fmt::format("machineId is {} characters, over the {}-character limit. Nothing was sent.",
                        machine_id.size(), machine_id_limit)));
    }
    return {};
}

MachineService::MachineService(db::Database& db, printer::TransportLog& transport_log,
                               state::ActivityLog& activity_log, std::unique_ptr<MachineRegistry> registry,
                               discovery::DeviceRoots roots)
    : db_(db),
      transport_log_(transport_log),
      activity_log_(activity_log),
      registry_(registry ? std::move(registry) : make_builtin_registry(serial_port_opener())),
      roots_(std::move(roots)) {
    // QUORVEX_SIM_SPEED (1 to 1000): the simulated controller's moves run that many times faster,
    // so a browser test can run a whole job in seconds; its controls are the same.
    const char* text = std::getenv("QUORVEX_SIM_SPEED");
    const double speed = text ? std::strtod(text, nullptr) : 1.0;
    // The negated range also turns away NaN. Text that is not a number parses as 0, so it leaves
    // the simulated clock at its normal speed, as do 1 itself and values above 1000.
    if (!(speed > 1.0 && speed <= 1000.0)) return;
    const auto origin = std::chrono::steady_clock::now();
    const SimClock faster = [origin, speed] {
        // Only the time since origin is scaled: at speed 10, two real seconds after the start read
        // as twenty. Starting both clocks at the same instant keeps the faster one from jumping.
        const auto passed = std::chrono::steady_clock::now() - origin;
        return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(passed * speed);
    };
    for (const MachineInfo& info : registry_->infos()) {
        if (auto entry = registry_->lookup(info.id)) (*entry)->lock()->sim_clock = faster;
    }
}

MachineService::~MachineService() {
    // Set before the map is emptied: ensure_worker tests it under workers_mutex_, so no thread can
    // be added after the swap, and running workers end at their next turn.
    quitting_ = true;
    std::map<std::string, Worker> workers;
    {
        std::lock_guard lock(workers_mutex_);
        workers.swap(workers_);
    }
    for (auto& [id, worker] : workers) {
        // The threads use this object and its registry, so they must have ended before the members
        // are destroyed. The joins run without workers_mutex_.
        if (worker.thread.joinable()) worker.thread.join();
    }
}

Result<MachineSnapshot> MachineService::connect(const std::string& machine_id,
                                                const std::optional<std::string>& port_path,
                                                std::optional<std::uint32_t> baud) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    const std::string operation = fmt::format(
        "machine_connect machine={} port={} baud={}", machine_id, port_path.value_or("(none — simulator)"),
        baud ? std::to_string(*baud) : std::string("(profile default)"));
    // open_serial_port makes the same test, but refusing here, before the lookup, puts REFUSED in
    // the transport log instead of ERROR. A connect without a port path goes on, which keeps the
    // simulator reachable.
    if (port_path && printer::hardware_disabled_by_env()) {
        const AppError refused = AppError::unsupported(
            "serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment variable (or "
            "its pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset it to "
            "allow this app to talk to the machine; the Virtual ACMER remains available either way.");
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "REFUSED: " + refused.message());
        return fail(refused);
    }
    // The lambda limits how long the entry lock is held: it is released when the lambda returns,
    // so the logging below runs without it. The other commands use the same shape.
    auto opened = [&]() -> Result<MachineSnapshot> {
        auto found = registry_->lookup_with_info(machine_id);
        if (!found) return fail(found.error());
        const auto& [info, entry] = *found;
        // Refused instead of ignoring the path, since a caller that names a port expects real
        // hardware to answer.
        if (port_path && info.simulated) {
            return fail(AppError::invalid_input(
                fmt::format("'{}' is the Virtual ACMER: it is a simulator and has no serial port, so it "
                            "cannot be connected to '{}'. Nothing was opened. Connect it with no port path, "
                            "or choose a real machine.",
                            info.nickname, *port_path)));
        }
        auto locked = lock_entry(entry);
        return open_machine_link(*locked, port_path, baud);
    }();
    if (!opened) {
        state::push_activity_log(activity_log_,
                                 fmt::format("{} failed: {}", operation, opened.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "ERROR: " + opened.error().message());
        return opened;
    }
    record_machine_transport_event(transport_log_, *opened, operation, printer::CommandClass::ReadOnly,
                                   "NONE", 0, "OK");
    return opened;
}

Result<MachineSnapshot> MachineService::disconnect(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    const std::string operation = fmt::format("machine_disconnect machine={}", machine_id);
    auto entry = registry_->lookup(machine_id);
    if (!entry) {
        state::push_activity_log(activity_log_, fmt::format("machine_disconnect('{}') failed: {}", machine_id,
                                                            entry.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "ERROR: " + entry.error().message());
        return fail(entry.error());
    }
    const MachineSnapshot closed = [&] {
        auto locked = lock_entry(*entry);
        return close_machine_link(*locked);
    }();
    record_machine_transport_event(transport_log_, closed, operation, printer::CommandClass::ReadOnly, "NONE",
                                   0, "OK");
    return closed;
}

// Collects the handles of the machines that are not simulated, connected or not, and then locks
// them one after another in the order the registry lists them. It waits for whichever command
// holds an entry at the time. The caller holds the locks until it drops the returned vector.
std::vector<std::pair<std::string, Guarded<MachineEntry>::Locked>> MachineService::lock_real_machines() {
    std::vector<std::pair<std::string, EntryHandle>> real;
    for (const MachineInfo& info : registry_->infos()) {
        if (info.simulated) continue;
        if (auto entry = registry_->lookup(info.id)) real.emplace_back(info.id, std::move(*entry));
    }
    std::vector<std::pair<std::string, Guarded<MachineEntry>::Locked>> locked;
    locked.reserve(real.size());
    // The registry keeps every entry for the program's life, so the locked pointers stay valid.
    for (auto& [id, entry] : real) locked.emplace_back(id, lock_entry(entry));
    return locked;
}

Result<MachineSnapshot> MachineService::snapshot(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto entry = registry_->lookup(machine_id);
    if (!entry) {
        state::push_activity_log(activity_log_, fmt::format("machine_snapshot('{}') failed: {}", machine_id,
                                                            entry.error().message()));
        return fail(entry.error());
    }
    auto polled = [&]() -> Result<MachineSnapshot> {
        // A status poll also moves a running job forward: the stream is pumped once before the
        // status is asked for, so the snapshot includes the progress of that step.
        auto locked = lock_entry(*entry);
        // A machine that is not connected is answered from the stored state, without an exchange
        // and without an error.
        if (locked->conn_state != ConnState::Connected) return snapshot_machine_entry(*locked);
        // Its failure is already the job's last error, which the snapshot reports.
        (void)pump_job_stream(*locked);
        return refresh_machine_snapshot(*locked);
    }();
    if (!polled) {
        state::push_activity_log(activity_log_, fmt::format("machine_snapshot('{}') poll failed: {}",
                                                            machine_id, polled.error().message()));
    }
    return polled;
}

// Concerns no particular machine and takes no entry lock, so it can answer while a job streams.
Result<std::vector<SerialDeviceInfo>> MachineService::list_serial_ports() {
    auto listed = list_serial_devices(roots_);
    if (!listed) {
        state::push_activity_log(activity_log_,
                                 fmt::format("list_serial_ports failed: {}", listed.error().message()));
    }
    record_machine_transport_event(
        transport_log_, std::nullopt, "list_serial_ports", printer::CommandClass::ReadOnly, "NONE", 0,
        listed ? fmt::format("OK: {} port(s)", listed->size()) : "ERROR: " + listed.error().message());
    return listed;
}

Result<MachineSnapshot> MachineService::query_info(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto queried = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = lock_entry(*entry);
        // Cleared first, so that an error seen after the query does not date from an earlier
        // command.
        locked->last_error.reset();
        // The answers to "$$" bring the settings other commands depend on: $130 and $131 give the
        // work area that frame requires, and $30 the power scale for a lit frame. Replies are
        // applied before the next question goes out, so a failure at "$$" keeps what "$I" brought.
        for (const std::string_view question : {"$I", "$$"}) {
            auto replies = send_line_to_machine(*locked, question);
            if (!replies) return fail(replies.error());
            apply_grbl_replies(*locked, *replies);
        }
        auto status = send_realtime_status_query(*locked);
        if (!status) return fail(status.error());
        apply_grbl_replies(*locked, *status);
        return snapshot_machine_entry(*locked);
    }();
    const std::string operation = fmt::format("machine_query_info machine={} sent=$I,$$,?", machine_id);
    if (!queried) {
        state::push_activity_log(activity_log_, fmt::format("machine_query_info('{}') failed: {}", machine_id,
                                                            queried.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "OUT", 0,
                                       "ERROR: " + queried.error().message());
        return queried;
    }
    record_machine_transport_event(transport_log_, *queried, operation, printer::CommandClass::ReadOnly,
                                   "OUT", 0, "OK");
    return queried;
}

Result<MachineCapabilityReport> MachineService::capability_report(
    const std::string& machine_id, const std::optional<std::string>& preset_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto entry = registry_->lookup(machine_id);
    if (!entry) return fail(entry.error());
    // Held while the report is built, so another command cannot change the entry's settings
    // halfway through.
    auto locked = lock_entry(*entry);
    const auto preset = preset_id ? find_grbl_preset(*preset_id) : std::nullopt;
    return build_grbl_capability_report(*locked, preset);
}

Result<MachineSnapshot> MachineService::run_job(const std::string& machine_id, std::vector<std::string> gcode,
                                                const std::optional<models::LaserJobRecord>& record) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    // Counted now because the program is moved into start_job below, and both the log line and the
    // job record need the number afterwards.
    const std::size_t element_count = gcode.size();
    if (element_count > job_line_limit) {
        return fail(AppError::invalid_input(fmt::format("This program is {} lines, beyond the {}-line limit.",
                                                        element_count, job_line_limit)));
    }
    auto started = start_job(machine_id, std::move(gcode));
    if (!started) {
        state::push_activity_log(activity_log_, fmt::format("machine_run_job('{}') refused: {}", machine_id,
                                                            started.error().message()));
    }
    record_job_action(started, fmt::format("machine_run_job machine={} lines={}", machine_id, element_count));
    // Only a job that started gets a row. A failed insert is logged but does not fail the call,
    // because the job has already been handed to the machine and the caller must not take it for
    // refused.
    if (started && record) {
        // Only the garment and layer fields come from the caller's record. The machine, start
        // time, line count and simulation flag are filled in here, so whatever the caller put in
        // them is not stored.
        models::LaserJobRecord row;
        row.machine_id = machine_id;
        row.started_at = now_rfc3339();
        row.line_count = static_cast<std::int64_t>(element_count);
        row.is_simulation = started->is_simulation;
        row.on_garment = record->on_garment;
        row.garment_fabric_json = record->garment_fabric_json;
        row.layers_json = record->layers_json;
        if (auto saved = db::insert_laser_job(db_, row); !saved) {
            state::push_activity_log(activity_log_, fmt::format("laser job record for '{}' not saved: {}",
                                                                machine_id, saved.error().message()));
        }
    }
    return started;
}

// The refusals come before e.job is replaced, so a refused program leaves the record of the
// previous job as it was. Expects an id that run_job has already checked.
Result<MachineSnapshot> MachineService::start_job(const std::string& machine_id,
                                                  std::vector<std::string> gcode) {
    auto entry = registry_->lookup(machine_id);
    if (!entry) return fail(entry.error());
    auto locked = lock_entry(*entry);
    MachineEntry& e = *locked;
    if (!e.link) {
        return fail(
            AppError::invalid_input("Nothing is connected, so there is no machine to send this job to."));
    }
    // A job that is Completed, Aborted or Errored does not block a new one; its record is
    // overwritten below.
    if (e.job.state == JobState::Running || e.job.state == JobState::Paused) {
        return fail(AppError::invalid_input(
            "A job is already running on this machine. Abort it before starting another."));
    }
    if (const auto problems = check_job_extent(gcode, e.work_area); !problems.empty()) {
        return fail(AppError::invalid_input(
            fmt::format("This job was refused before anything was sent:\n\n{}", fmt::join(problems, "\n"))));
    }
    if (auto ready = fresh_status_guard(e, "Start job", std::nullopt); !ready) return fail(ready.error());
    e.last_error.reset();

    for (std::size_t i = 0; i < gcode.size(); ++i) {
        const std::string_view line = trim_unicode_whitespace(gcode[i]);
        if (line.empty()) continue;
        if (auto sendable = validate_grbl_command_line(line); !sendable) {
            return fail(AppError::invalid_input(
                fmt::format("line {} of the program cannot be streamed to a GRBL controller — {} Nothing was "
                            "sent and no job was started.",
                            i + 1, sendable.error().message())));
        }
    }
    // Every line of the program, blank ones included, so the progress counts the program's lines.
    e.job = new_job_stream(std::move(gcode));
    e.job.lines_written = 0;
    e.job.last_error.reset();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 gives a negative count, which would turn into a huge number
    // as unsigned. started_at_ms then keeps the value new_job_stream gave it.
    if (since_epoch.count() >= 0) {
        e.job.started_at_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    }
    // Has to be set before the entry lock is released: the worker ends as soon as it finds the job
    // neither Running nor Paused.
    e.job.state = JobState::Running;

    // The first step runs inside this call, so a failure right at the start reaches the caller as
    // an error instead of being met later by the worker, which has nobody to return it to.
    if (auto step = pump_job_stream(e); !step) return fail(step.error());
    MachineSnapshot snapshot = snapshot_machine_entry(e);
    // A short program can end within that first step and then needs no worker. The lock is still
    // held here, as ensure_worker requires.
    if (e.job.state == JobState::Running || e.job.state == JobState::Paused)
        ensure_worker(machine_id, *entry);
    return snapshot;
}

// Commands take the lock through the registry, while the streaming worker locks the entry
// directly. The worker gives way as long as registry_->entry_wanted() says that a command waits,
// so a command that bypassed this method could be kept waiting by a busy stream.
Guarded<MachineEntry>::Locked MachineService::lock_entry(const EntryHandle& entry) {
    return registry_->lock_entry(entry);
}

// Makes sure one thread streams for this machine; calling it while a worker is still active
// changes nothing. The caller must hold the entry's lock. Lock order is therefore the entry first
// and workers_mutex_ second, and code that holds workers_mutex_ must not wait for an entry.
void MachineService::ensure_worker(const std::string& machine_id, const EntryHandle& entry) {
    std::lock_guard lock(workers_mutex_);
    if (quitting_) return;
    auto found = workers_.find(machine_id);
    if (found != workers_.end()) {
        // A worker marks itself done under the entry's lock, which the caller holds: one that is not
        // done will take this job at its next step.
        if (!*found->second.done) return;
        // The old thread set done under the entry lock that the caller now holds, so it has
        // already let go of that lock and this join cannot wait for the caller itself.
        found->second.thread.join();
        workers_.erase(found);
    }
    // Shared between the map and the thread, so the flag stays valid whichever of the two lets go
    // of it first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker worker;
    worker.done = done;
    // Captures copies of the handle and the flag, because the reference passed in belongs to the
    // caller and may be gone while the thread runs.
    worker.thread = std::thread([this, entry, done] { stream_until_done(entry, done); });
    workers_.emplace(machine_id, std::move(worker));
}

void MachineService::stream_until_done(const EntryHandle& entry,
                                       const std::shared_ptr<std::atomic<bool>>& done) {
    for (;;) {
        // Stays zero when a step read or wrote at least one line, so a busy stream goes straight
        // on. A step that did neither sets it to the entry's poll_pause, which keeps an idle
        // worker from spinning.
        std::chrono::milliseconds pause{0};
        {
            auto locked = entry->lock();
            MachineEntry& e = *locked;
            // Paused counts as streaming, so the worker stays through a pause and continues once
            // resume_job sets the job back to Running.
            const bool streaming = e.job.state == JobState::Running || e.job.state == JobState::Paused;
            // The test and the done flag belong under one hold of the lock. start_job then either
            // finds a live worker that will see its Running job, or finds done set and gets a new
            // thread; a job cannot slip in between and be left without a worker.
            if (quitting_ || !streaming || !e.link) {
                *done = true;
                return;
            }
            auto step = pump_job_stream(e);
            // A failed step has ended the job; the next turn sees that and stops.
            if (step && step->lines_read == 0 && step->lines_written == 0) pause = e.poll_pause;
        }
        // Between steps the lock is free: a command waiting for an entry goes first.
        while (registry_->entry_wanted() && !quitting_)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

namespace {

const char* job_state_word(JobState state) {
    switch (state) {
        case JobState::Idle:
            return "idle";
        case JobState::Running:
            return "running";
        case JobState::Paused:
            return "paused";
        case JobState::Completed:
            return "completed";
        case JobState::Aborted:
            return "aborted";
        case JobState::Errored:
            return "errored";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state lacks a word.
    return "idle";
}

AppError nothing_connected() {
    return AppError::invalid_input(
        "Nothing is connected, so there is no machine to control. If a job was running, the link dropped — "
        "do not assume the machine has stopped.");
}

}  // namespace

template <typename Act>
Result<MachineSnapshot> MachineService::on_connected_entry(const std::string& machine_id, Act act) {
    auto entry = registry_->lookup(machine_id);
    if (!entry) return fail(entry.error());
    auto locked = lock_entry(*entry);
    MachineEntry& e = *locked;
    if (!e.link) return fail(nothing_connected());
    return act(e, *entry);
}

// Called after the entry lock is released. A failed command has no snapshot, so its entry shows
// the interface and the state as UNKNOWN. The length is logged as 0 because the bytes sent are not
// counted on these paths.
void MachineService::record_job_action(const Result<MachineSnapshot>& outcome, const std::string& operation) {
    record_machine_transport_event(transport_log_, outcome ? std::optional(*outcome) : std::nullopt,
                                   operation, printer::CommandClass::Motion, "OUT", 0,
                                   outcome ? std::string("OK") : "ERROR: " + outcome.error().message());
}

Result<MachineSnapshot> MachineService::pause_job(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto paused =
        on_connected_entry(machine_id, [&](MachineEntry& e, const EntryHandle&) -> Result<MachineSnapshot> {
            // The state changes only after '!' has been written, so a failed hold leaves the job
            // Running, as the message says. Pausing a job that is already Paused sends nothing and
            // succeeds.
            if (e.job.state == JobState::Running) {
                if (auto written = write_realtime_to_machine(e, '!'); !written) {
                    return fail(AppError::message(fmt::format(
                        "the feed hold ('!') could not be sent, so the job is STILL RUNNING: {} Press Abort "
                        "(which also sends a soft reset) or cut power at the machine.",
                        written.error().message())));
                }
                e.job.state = JobState::Paused;
            } else if (e.job.state != JobState::Paused) {
                return fail(AppError::invalid_input(fmt::format(
                    "there is no running job to pause on this machine (it is {}). Nothing was sent.",
                    job_state_word(e.job.state))));
            }
            return snapshot_machine_entry(e);
        });
    record_job_action(paused, fmt::format("machine_pause_job machine={} sent=!", machine_id));
    return paused;
}

Result<MachineSnapshot> MachineService::resume_job(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto resumed = on_connected_entry(
        machine_id, [&](MachineEntry& e, const EntryHandle& entry) -> Result<MachineSnapshot> {
            // "Hold" is passed along because that is what a machine stopped by a feed hold
            // reports, and it must not count against a resume.
            if (auto ready = fresh_status_guard(e, "Resume", "Hold"); !ready) return fail(ready.error());
            // Tested again because the guard above has talked to the controller since
            // on_connected_entry made its own test.
            if (!e.link) return fail(nothing_connected());
            if (e.job.state == JobState::Paused) {
                if (auto written = write_realtime_to_machine(e, '~'); !written) {
                    return fail(
                        AppError::message(fmt::format("the cycle-start ('~') could not be sent, so the job "
                                                      "is STILL PAUSED: {} Check the link to the controller.",
                                                      written.error().message())));
                }
                // Set only after '~' has gone out. The worker takes the change up at its next
                // turn.
                e.job.state = JobState::Running;
            } else if (e.job.state == JobState::Running) {
                // Held at the machine while this side streams: the operator's Resume releases the hold.
                if (e.status && e.status->state == "Hold") {
                    if (auto written = write_realtime_to_machine(e, '~'); !written) {
                        return fail(AppError::message(
                            fmt::format("the cycle-start ('~') could not be sent, so the machine is STILL "
                                        "HELD: {} Check the link to the controller.",
                                        written.error().message())));
                    }
                }
            } else {
                return fail(AppError::invalid_input(fmt::format(
                    "there is no paused job to resume on this machine (it is {}). Nothing was sent.",
                    job_state_word(e.job.state))));
            }
            MachineSnapshot snapshot = snapshot_machine_entry(e);
            // Called inside the lambda because the entry lock must still be held. It does nothing
            // if the worker outlived the pause and starts a new one if not.
            ensure_worker(machine_id, entry);
            return snapshot;
        });
    record_job_action(resumed, fmt::format("machine_resume_job machine={} sent=~", machine_id));
    return resumed;
}

// Waits for the entry lock like an ordinary command. stop is the way that sends its bytes without
// waiting for that lock.
Result<MachineSnapshot> MachineService::abort_job(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto aborted =
        on_connected_entry(machine_id, [&](MachineEntry& e, const EntryHandle&) -> Result<MachineSnapshot> {
            // The feed hold goes first to bring the motion to a halt; the soft reset then makes
            // the controller drop what it had buffered. The reset is sent even when the hold
            // failed, so both results are kept and judged later.
            const Status hold = write_realtime_to_machine(e, '!');
            const Status reset = write_realtime_to_machine(e, 0x18);
            // Done whether or not the bytes got through: the worker writes no further line once
            // the job is neither Running nor Paused.
            if (e.job.state == JobState::Running || e.job.state == JobState::Paused)
                e.job.state = JobState::Aborted;
            std::vector<std::string> failures;
            if (!hold)
                failures.push_back(fmt::format("the feed hold ('!') failed: {}", hold.error().message()));
            if (!reset)
                failures.push_back(fmt::format("the soft reset (0x18) failed: {}", reset.error().message()));
            if (!failures.empty()) {
                std::string text = fmt::format(
                    "ABORT MAY NOT HAVE REACHED THE CONTROLLER — {}. Streaming has stopped on this side and "
                    "no further line will be sent, but the controller may still be executing buffered motion "
                    "with the laser enabled. Cut power at the machine and check it before touching the work "
                    "area.",
                    fmt::join(failures, "; "));
                // Also kept in the job, so the warning is still on record after the returned error
                // has been dismissed.
                e.job.last_error = text;
                return fail(AppError::message(std::move(text)));
            }
            // The stored report dates from before the reset, so it is dropped instead of being
            // shown as the machine's present state.
            e.status.reset();
            return snapshot_machine_entry(e);
        });
    if (!aborted) {
        state::push_activity_log(activity_log_, fmt::format("machine_abort_job('{}') failed: {}", machine_id,
                                                            aborted.error().message()));
    }
    record_job_action(aborted, fmt::format("machine_abort_job machine={} sent=! then 0x18", machine_id));
    return aborted;
}

Result<MachineSnapshot> MachineService::stop(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto stopped = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        // The bytes go out first, on the stop's own reference to the link: never behind another
        // command's reply wait. From here no job line is written.
        std::shared_ptr<LinkSlot> slot;
        // Shared ownership keeps the link alive for the rest of this call even if another command
        // closes it while stop waits for the entry lock.
        std::shared_ptr<MachineLink> link;
        Status hold, reset;
        {
            auto found = registry_->link_slot(machine_id);
            if (!found) return fail(found.error());
            slot = *found;
            // This mutex covers just the link pointer and the stopping flag. Flag and both bytes
            // go out under one hold of it, so nothing that takes the same mutex can come between
            // them.
            std::lock_guard lock(slot->mutex);
            link = slot->link;
            if (link) {
                slot->stopping = true;
                // Written straight to the link, because write_realtime_to_machine works on the
                // entry, whose lock is not held yet.
                hold = link->write_realtime('!');
                reset = link->write_realtime(0x18);
            }
        }
        if (!link) {
            return fail(AppError::invalid_input(
                "Nothing is connected, so STOP sent nothing. If a job was running, the link dropped — do not "
                "assume the machine has stopped: cut power at the machine."));
        }
        // Only now does stop wait for whoever holds the entry. That may take as long as the other
        // command's wait for a reply, but the two bytes are already written.
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        {
            // Cleared only with the entry lock in hand. If it were cleared earlier, a worker's
            // step could send another job line before the job is marked Aborted below.
            std::lock_guard lock(slot->mutex);
            slot->stopping = false;
        }
        // While stop waited for the lock, another command may have closed this link and opened a
        // new one. A job on the new connection was not reset by these bytes, so neither its state
        // nor its acknowledgement count is touched.
        const bool same_link = e.link == link;
        if (same_link) {
            // The reset empties the controller's buffer, so answers to lines sent before it will
            // not come. A count left standing would take the replies to later commands for them.
            e.owed_acknowledgements = 0;
            if (e.job.state == JobState::Running || e.job.state == JobState::Paused)
                e.job.state = JobState::Aborted;
        }
        e.last_error.reset();
        // The reset alone decides whether the stop failed, since it is what ends the program in
        // the controller. A failed hold with a good reset is a success that carries a note in
        // last_error.
        if (!reset) {
            // Closes the link only when the device is gone, not after a mere time-out, and only if
            // the entry still uses the link these bytes went to.
            if (same_link && link->is_lost()) close_lost_link(e, reset.error());
            e.last_error.reset();
            return fail(AppError::message(
                fmt::format("STOP could not reach the machine: the soft reset failed ({}). The job may       "
                            "               STILL BE RUNNING — cut power at the machine if it does not stop.",
                            reset.error().message())));
        }
        if (!hold) {
            e.last_error = fmt::format(
                "the feed hold did not go through ({}); the soft reset was sent anyway and is                "
                "  what stops the program",
                hold.error().message());
        }
        e.status.reset();
        if (!e.link) return snapshot_machine_entry(e);
        // A controller that stays silent here does not turn the stop into a failure, because both
        // bytes were written. The note says that the state afterwards is unknown, and the status
        // stays empty so that no old report is shown.
        if (auto reread = refresh_machine_snapshot(e); !reread) {
            e.status.reset();
            e.last_error = fmt::format(
                "feed hold and soft reset were sent; the controller did not answer the status re-read "
                "afterwards ({})",
                reread.error().message());
        }
        return snapshot_machine_entry(e);
    }();
    if (!stopped) {
        state::push_activity_log(activity_log_, fmt::format("machine_stop('{}') failed: {}", machine_id,
                                                            stopped.error().message()));
    }
    record_machine_transport_event(
        transport_log_, stopped ? std::optional(*stopped) : std::nullopt,
        fmt::format("machine_stop machine={} sent=0x21(feed hold),0x18(soft reset)", machine_id),
        printer::CommandClass::Maintenance, "OUT", 2,
        stopped ? std::string("OK") : "ERROR: " + stopped.error().message());
    return stopped;
}

namespace {

// Whether the machine may still move or fire: its job streams or is held, or the controller last
// reported itself moving or holding (the last planned moves of a job, a jog, a homing cycle).
bool may_be_moving(const MachineEntry& e) {
    if (!e.link) return false;
    if (e.job.state == JobState::Running || e.job.state == JobState::Paused) return true;
    // A missing report gives false here; stop_for_exit tests for it separately and counts it as
    // moving.
    if (!e.status) return false;
    const std::string state = ascii_lower(e.status->state);
    return state == "run" || state == "hold" || state == "jog" || state == "home";
}

}  // namespace

// Returns the ids of the machines it tried to stop, including those where a write failed. It has
// to come before close_links_for_exit, which takes away the links it writes to. Setting quitting_
// also makes the workers end and keeps new ones from starting.
std::vector<std::string> MachineService::stop_for_exit() {
    quitting_ = true;
    std::vector<std::string> stopped;
    for (const MachineInfo& info : registry_->infos()) {
        auto entry = registry_->lookup(info.id);
        auto slot = registry_->link_slot(info.id);
        if (!entry || !slot) continue;
        // An entry a command holds is in an exchange with its controller (a jog, homing, a frame
        // tracing its lines): it counts as moving rather than being waited for.
        bool moving = true;
        // try_lock keeps the exit from hanging behind a long command. When it fails, moving stays
        // true and the bytes go out through the slot, which does not need the entry. The entry is
        // let go again at the end of this block.
        if (auto locked = (*entry)->try_lock()) {
            MachineEntry& e = **locked;
            if (!e.link) continue;
            // GRBL acknowledges a line as it enters the planner: a job all acknowledged may still
            // be moving, and the last report may be old. A fresh one decides; none counts as moving.
            if (e.job.state != JobState::Running && e.job.state != JobState::Paused) {
                // Cleared so that only an answer to the query below can count. Otherwise an old
                // Idle report would pass for a fresh one when the controller stays silent.
                e.status.reset();
                if (auto status = send_realtime_status_query(e)) (void)apply_grbl_replies(e, *status);
                // The query itself can lose the link. That counts as moving as well, because
                // nothing then shows that the machine stands still; the link test under the slot's
                // mutex decides whether there is still something to write to.
                moving = !e.link || !e.status || may_be_moving(e);
            }
        }
        if (!moving) continue;
        Status hold, reset;
        {
            std::lock_guard lock((*slot)->mutex);
            const auto link = (*slot)->link;
            if (!link) continue;
            // Left set: from here until the process ends no job line is written.
            (*slot)->stopping = true;
            hold = link->write_realtime('!');
            reset = link->write_realtime(0x18);
        }
        stopped.push_back(info.id);
        std::string result = "OK";
        if (!hold || !reset) {
            result =
                fmt::format("ERROR: {}{}{}", hold ? "" : "the feed hold failed: " + hold.error().message(),
                            !hold && !reset ? "; " : "",
                            reset ? "" : "the soft reset failed: " + reset.error().message());
            // substr(7) cuts the leading "ERROR: ", which is seven characters long and belongs
            // only in the transport log.
            state::push_activity_log(activity_log_, fmt::format("machine_stop('{}') on exit failed: {}",
                                                                info.id, result.substr(7)));
        }
        // Logged without a snapshot, because a command may still hold the entry and building one
        // would mean waiting for it.
        record_machine_transport_event(
            transport_log_, std::nullopt,
            fmt::format("machine_stop machine={} sent=0x21(feed hold),0x18(soft reset) on exit", info.id),
            printer::CommandClass::Maintenance, "OUT", 2, std::move(result));
    }
    return stopped;
}

// Unlike stop_for_exit this waits for the lock of each entry, so an exchange under way ends before
// its link is closed. A job still Running or Paused is marked Aborted first, so it does not remain
// active on a closed link.
void MachineService::close_links_for_exit() {
    quitting_ = true;  // a streaming worker ends at its next step
    for (const MachineInfo& info : registry_->infos()) {
        auto entry = registry_->lookup(info.id);
        if (!entry) continue;
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        if (!e.link) continue;
        if (e.job.state == JobState::Running || e.job.state == JobState::Paused)
            e.job.state = JobState::Aborted;
        (void)close_machine_link(e);
    }
}

Result<MachineSnapshot> MachineService::home(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto homed = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        // Refused before the status guard, so no extra query goes out on a link that a job is
        // using.
        if (auto free = refuse_during_job(e, "Home"); !free) return fail(free.error());
        if (auto ready = fresh_status_guard(e, "Home", std::nullopt); !ready) return fail(ready.error());
        e.last_error.reset();
        auto replies = send_line_to_machine(e, "$H");
        if (!replies) {
            // GRBL answers "$H" when the cycle ends, often after the reply deadline: a controller
            // still homing is no failure. Its acknowledgement stays owed and is taken when it comes.
            if (e.link && query_fresh_status(e) && e.status && e.status->state == "Home") {
                // Returned as a success while the machine is still moving, so the caller sees the
                // state Home and not a finished cycle.
                return snapshot_machine_entry(e);
            }
            return fail(replies.error());
        }
        apply_grbl_replies(e, *replies);
        (void)refresh_machine_snapshot(e);
        // The result of the refresh is ignored: the homing command was answered, and a failed
        // re-read must not report it as failed. The snapshot then shows what the entry holds.
        return snapshot_machine_entry(e);
    }();
    if (!homed) {
        state::push_activity_log(
            activity_log_, fmt::format("machine_home('{}') failed: {}", machine_id, homed.error().message()));
    }
    record_job_action(homed, fmt::format("machine_home machine={} sent=$H", machine_id));
    return homed;
}

Result<MachineSnapshot> MachineService::jog(const std::string& machine_id, double dx_mm, double dy_mm,
                                            double dz_mm, double feed_mm_min) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    const std::string operation =
        fmt::format("machine_jog machine={} dx={}mm dy={}mm dz={}mm feed={}mm/min", machine_id,
                    real_text(dx_mm), real_text(dy_mm), real_text(dz_mm), real_text(feed_mm_min));
    auto jogged = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        for (const auto& [name, value] : {std::pair<std::string_view, double>{"dxMm", dx_mm},
                                          {"dyMm", dy_mm},
                                          {"dzMm", dz_mm},
                                          {"feedMmMin", feed_mm_min}}) {
            // Comes before the line is built, since NaN or infinity would be written into the
            // G-code as text. NaN would also pass the zero-offset test below, because it compares
            // unequal to 0.
            if (auto finite = ensure_finite(name, value); !finite) return fail(finite.error());
        }
        if (!(feed_mm_min > 0)) {
            return fail(
                AppError::invalid_input("a jog needs a feed rate greater than zero; GRBL rejects a jog with "
                                        "no F word and a zero feed would never complete. Nothing was sent."));
        }
        // A zero on one or two axes is fine: dx 5, dy 0, dz 0 goes on, and only three zeros are
        // refused.
        if (dx_mm == 0 && dy_mm == 0 && dz_mm == 0) {
            return fail(AppError::invalid_input(
                "a jog needs a non-zero offset on at least one axis. Nothing was sent."));
        }
        const std::string line = build_jog_line(dx_mm, dy_mm, dz_mm, feed_mm_min);
        if (auto free = refuse_during_job(e, "Jog"); !free) return fail(free.error());
        // "Jog" is what a machine still moving from the jog before reports, so it is named here as
        // a state this command can meet.
        if (auto ready = fresh_status_guard(e, "Jog", "Jog"); !ready) return fail(ready.error());
        e.last_error.reset();
        auto replies = send_line_to_machine(e, line);
        if (!replies) return fail(replies.error());
        apply_grbl_replies(e, *replies);
        (void)refresh_machine_snapshot(e);
        return snapshot_machine_entry(e);
    }();
    if (!jogged) {
        state::push_activity_log(activity_log_,
                                 fmt::format("{} failed: {}", operation, jogged.error().message()));
    }
    record_job_action(jogged, operation);
    return jogged;
}

Result<MachineSnapshot> MachineService::frame(const std::string& machine_id, const BoundsMm& b,
                                              double feed_mm_min, std::optional<double> power) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    // A missing power and a power of 0 both mean a dark frame. A negative or NaN power is
    // described as OFF in the log line too, but it is refused further down before anything is
    // sent.
    const bool lit = power && *power > 0;
    const std::string laser =
        lit ? fmt::format("ON S={} — MARKS THE MATERIAL", real_text(*power)) : "OFF (beam dark)";
    const std::string operation =
        fmt::format("machine_frame machine={} bounds=({},{}) {}x{}mm feed={}mm/min laser={}", machine_id,
                    real_text(b.x_mm), real_text(b.y_mm), real_text(b.w_mm), real_text(b.h_mm),
                    real_text(feed_mm_min), laser);
    auto framed = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        for (const auto& [name, value] : {std::pair<std::string_view, double>{"boundsMm.xMm", b.x_mm},
                                          {"boundsMm.yMm", b.y_mm},
                                          {"boundsMm.wMm", b.w_mm},
                                          {"boundsMm.hMm", b.h_mm},
                                          {"feedMmMin", feed_mm_min}}) {
            if (auto finite = ensure_finite(name, value); !finite) return fail(finite.error());
        }
        if (!(feed_mm_min > 0)) {
            return fail(
                AppError::invalid_input("framing needs a feed rate greater than zero. Nothing was sent."));
        }
        // Written as negated comparisons so that a width or height of exactly 0 is refused along
        // with negative ones; such a frame would be a line or a point.
        if (!(b.w_mm > 0) || !(b.h_mm > 0)) {
            return fail(AppError::invalid_input(fmt::format(
                "framing needs a rectangle with positive width and height; got {} x {} mm. Nothing was sent.",
                mm_text(b.w_mm), mm_text(b.h_mm))));
        }
        if (!e.work_area) {
            return fail(AppError::hardware_verification_required(
                "the work area has not been read from this controller yet, so there is nothing to check this "
                "frame against. Nothing was sent. Run Query Info first ($$ reports $130/$131); this app will "
                "not substitute a default bed size, because a job sent against an invented work area runs "
                "off the machine."));
        }
        // Absorbs rounding in sums such as x + w. On an area 400 mm wide a right edge at
        // 400.0000005 passes, while one at 400.00001 is refused.
        constexpr double fit_tolerance_mm = 1e-6;
        const WorkAreaMm area = *e.work_area;
        if (b.x_mm < -fit_tolerance_mm || b.y_mm < -fit_tolerance_mm ||
            b.x_mm + b.w_mm > area.w + fit_tolerance_mm || b.y_mm + b.h_mm > area.h + fit_tolerance_mm) {
            return fail(AppError::invalid_input(
                fmt::format("the frame ({}, {}) {} x {} mm does not fit the work area this controller "
                            "reported ({} x {} mm from $130/$131). Nothing was sent.",
                            mm_text(b.x_mm), mm_text(b.y_mm), mm_text(b.w_mm), mm_text(b.h_mm),
                            mm_text(area.w), mm_text(area.h))));
        }
        const double s = power.value_or(0);
        if (auto finite = ensure_finite("laserPowerS", s); !finite) return fail(finite.error());
        if (s < 0) return fail(AppError::invalid_input("laser power cannot be negative. Nothing was sent."));
        if (s > 0) {
            // An S value has a meaning only relative to the controller's own $30, so a lit frame
            // needs that setting read first. A dark frame skips this whole block and works without
            // it.
            const auto pwm_max = controller_pwm_max(e.settings);
            if (!pwm_max) {
                return fail(AppError::hardware_verification_required(
                    "framing WITH THE LASER ON was requested, but this controller has not reported its PWM "
                    "range ($30) yet, so a power value has no scale to be read on. Nothing was sent and the "
                    "laser was not enabled. Run Query Info first, or frame with the laser off (the "
                    "default)."));
            }
            // With $30 = 1000 the cap is 100: S100 passes and S101 is refused. The 10 given to the
            // message below is this factor as a percentage, so the two have to be changed
            // together.
            const double cap = 0.1 * *pwm_max;
            if (s > cap) {
                return fail(AppError::invalid_input(
                    fmt::format("framing power S{} exceeds the framing cap S{} ({}% of this controller's own "
                                "$30 = {}). Nothing was sent and the laser was not enabled. Framing is a "
                                "positioning aid: run a job to cut or engrave.",
                                real_text(s), real_text(cap), 10, real_text(*pwm_max))));
            }
        }
        // The order matters: values are checked first without any exchange, then a running job
        // blocks the frame, and only then is the controller asked for its status.
        if (auto free = refuse_during_job(e, "Frame"); !free) return fail(free.error());
        if (auto ready = fresh_status_guard(e, "Frame", std::nullopt); !ready) return fail(ready.error());
        e.last_error.reset();
        // Lines go out one at a time, and the replies to one are applied before the next is sent,
        // so a rejected line ends the frame right there and the rest is not sent.
        for (const std::string& line : build_frame_lines(b, feed_mm_min, s)) {
            auto replies = send_line_to_machine(e, line);
            if (!replies) return fail(replies.error());
            // On a lit frame the laser may be on when a line is rejected, so M5 is sent to switch
            // it off before the status is read again. Both results are ignored, because the
            // rejection is what has to be reported.
            if (auto rejected = apply_grbl_replies(e, *replies)) {
                (void)send_line_to_machine(e, "M5");
                (void)refresh_machine_snapshot(e);
                // Written after the M5 and the refresh, so that what those exchanges leave behind
                // cannot hide the rejection.
                e.last_error = *rejected;
                return fail(AppError::message(fmt::format("framing stopped at '{}': {}", line, *rejected)));
            }
        }
        (void)refresh_machine_snapshot(e);
        return snapshot_machine_entry(e);
    }();
    if (!framed) {
        state::push_activity_log(activity_log_,
                                 fmt::format("{} failed: {}", operation, framed.error().message()));
    }
    record_machine_transport_event(transport_log_, framed ? std::optional(*framed) : std::nullopt, operation,
                                   lit ? printer::CommandClass::HighRisk : printer::CommandClass::Motion,
                                   "OUT", 0,
                                   framed ? std::string("OK") : "ERROR: " + framed.error().message());
    return framed;
}

Result<std::vector<std::string>> MachineService::send_console(const std::string& machine_id,
                                                              const std::string& line, bool allow_motion) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    // Taken before the line is sent, so the log entry describes the machine the operator was
    // looking at. If it cannot be had, the entry says UNKNOWN and the command still runs.
    auto before = machine_snapshot_by_id(*registry_, machine_id);
    const std::optional<MachineSnapshot> snapshot = before ? std::optional(*before) : std::nullopt;
    const std::string header =
        fmt::format("machine_send_console machine={} allowMotion={} line={}", machine_id,
                    allow_motion ? "true" : "false", quote_command_line(line));
    const auto hazard = classify_console_line(line);
    const std::string trimmed(trim_unicode_whitespace(line));
    // Turns true shortly before bytes are handed to the link. The log entry uses it to tell a line
    // refused here, logged as NONE with length 0, from one that was sent and then failed.
    bool handed = false;
    auto sent = [&]() -> Result<std::vector<std::string>> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = lock_entry(*entry);
        MachineEntry& e = *locked;
        // Tests the line as typed, not the trimmed copy, so even a single line end at the very end
        // is refused.
        if (line.find_first_of("\r\n") != std::string::npos) {
            return fail(AppError::invalid_input(
                "the console sends ONE line per call, and this line contains an embedded line break. Nothing "
                "was sent. A second command hidden behind a newline would reach the controller without being "
                "checked by the motion guard."));
        }
        // The hazard was classified from the text alone, before the entry was locked. allow_motion
        // lifts only this refusal; the job and status checks below still apply.
        if (!allow_motion && hazard) {
            return fail(AppError::invalid_input(
                fmt::format("REFUSED ({}): {}. Nothing was sent to the machine. The line was '{}'. If you "
                            "intend this, re-send it with the console's \"allow motion\" option — that is "
                            "the explicit operator act this command requires.",
                            console_hazard_label(hazard->kind), hazard->explanation, trimmed)));
        }
        const bool job_active = e.job.state == JobState::Running || e.job.state == JobState::Paused;
        // Resuming from here would release the controller while the job state stayed Paused;
        // resume_job changes both together.
        if (trimmed == "~" && job_active) {
            return fail(
                AppError::invalid_input("A laser job is paused on this connection. Use Resume in the job "
                                        "panel, not the console. Nothing was sent."));
        }
        // During a job only the feed hold and the status query go out: any other line would take one of
        // the job's acknowledgements and sit in the controller's buffer outside its character count.
        if (job_active && trimmed != "!" && trimmed != "?") {
            if (auto free = refuse_during_job(e, "This console line"); !free) return fail(free.error());
        }
        // Only lines that can move the machine or fire the laser need a fresh status. Other lines
        // go out without this extra query.
        if (hazard &&
            (hazard->kind == ConsoleHazardKind::Motion || hazard->kind == ConsoleHazardKind::LaserPower)) {
            // '~' releases a feed hold, so the machine is expected to report Hold when it is sent.
            // For other lines that state is not named as acceptable.
            const std::optional<std::string_view> extra =
                trimmed == "~" ? std::optional<std::string_view>("Hold") : std::nullopt;
            if (auto ready = fresh_status_guard(e, "This console line", extra); !ready)
                return fail(ready.error());
        }
        // These cannot go out as command lines, since validate_grbl_command_line refuses them.
        // GRBL does not acknowledge real-time bytes, so no reply is waited for and the list is
        // empty.
        if (trimmed == "!" || trimmed == "~") {
            if (!e.link) {
                return fail(
                    AppError::invalid_input(fmt::format("machine '{}' is not connected", machine_id)));
            }
            handed = true;
            if (auto written = write_realtime_to_machine(e, static_cast<std::uint8_t>(trimmed[0]));
                !written) {
                return fail(written.error());
            }
            return std::vector<std::string>{};
        }
        if (trimmed == "?") {
            handed = static_cast<bool>(e.link);
            auto replies = send_realtime_status_query(e);
            if (!replies) return fail(replies.error());
            // Lines read while waiting for the status can include acknowledgements of the running
            // job, so the job sees the replies too. The state is tested afresh because the
            // exchange may have ended the job.
            if (e.job.state == JobState::Running || e.job.state == JobState::Paused)
                apply_job_replies(e, *replies);
            apply_grbl_replies(e, *replies);
            return replies;
        }
        e.last_error.reset();
        handed = static_cast<bool>(e.link);
        auto replies = send_line_to_machine(e, trimmed);
        if (!replies) return fail(replies.error());
        apply_grbl_replies(e, *replies);
        return replies;
    }();
    if (!sent) {
        state::push_activity_log(activity_log_, fmt::format("{} failed: {}", header, sent.error().message()));
    }
    // No hazard means read-only and a motion hazard means motion; the other hazard kinds, laser
    // power among them, are logged as high risk.
    const printer::CommandClass command_class = !hazard ? printer::CommandClass::ReadOnly
                                                : hazard->kind == ConsoleHazardKind::Motion
                                                    ? printer::CommandClass::Motion
                                                    : printer::CommandClass::HighRisk;
    record_machine_transport_event(transport_log_, snapshot, header, command_class, handed ? "OUT" : "NONE",
                                   handed ? trimmed.size() + 1 : 0,
                                   sent ? std::string("OK") : "ERROR: " + sent.error().message());
    return sent;
}

Result<std::vector<models::LaserJobRecord>> MachineService::recent_laser_jobs(
    std::optional<std::uint32_t> limit) {
    // A request above the cap is cut down to it instead of being refused, and a missing limit
    // means the default.
    const std::uint32_t count = std::min(limit.value_or(laser_jobs_default_limit), laser_jobs_limit_cap);
    return db::recent_laser_jobs(db_, count);
}

}  // namespace quorvex::machine
