// The operator's actions on the control session, and `Printer3dControl`: connect, snapshot, act,
// disconnect.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "machine/serial.h"
#include "printer3d/control.h"
#include "printer3d/marlin_sim.h"
#include "printer3d/service.h"

namespace quorvex::printer3d {
namespace {

using namespace control_action;

// Returned by execute_locked_action before any log entry or line goes out, which is what makes the
// last sentence true.
constexpr std::string_view not_confirmed =
    "refused: this will heat and move the printer and was not confirmed. Nothing was sent.";
constexpr std::string_view m112_sent =
    "M112 sent. Nothing more will be sent. The printer must be reset or power-cycled before it will run "
    "again, and it may still be hot.";
// Closes the message of an aborted job. M104 S0 and M140 S0 go out as ordinary lines, so they take
// their turn behind what the printer has accepted; the wording must not promise an immediate
// effect.
constexpr std::string_view heaters_off_line_note =
    "Heater off (M104 S0, M140 S0) was sent, but it runs only after everything the printer already accepted. "
    "If it is in a heat-and-wait (M109/M190) it keeps heating to its target first; if it is waiting for you "
    "(filament change, M0/M600) the heater-off waits too. Use Stop (M112) for immediate effect. The metal "
    "stays hot for a while.";

std::shared_ptr<spdlog::logger> actions_log() {
    return log::get("machine::printer3d_control");
}

// Written after the line was tried, so a log that cannot be written is only a warning: the printer
// may already be acting on the command, and the caller still has to hear the real result.
void log_outcome(const ControlSession& session, std::string_view label, const Status& result) {
    const std::string outcome = result ? std::string("sent") : "FAILED: " + result.error().message();
    if (auto logged = write_supervised_log(session, label, outcome); !logged) {
        actions_log()->warn("supervised log: {}", logged.error().message());
    }
}

// A finished job stays in session.job so that its outcome can still be shown, so testing whether a
// job exists is not enough; its state decides.
bool has_active_job(const ControlSession& session) {
    return session.job && job_is_active(session.job->state);
}

// Selects the file with M23 and records a STARTING job. M24 is not sent here, so the print itself
// is not begun by this function.
Status start_sd_print(ControlSession& session, const std::string& file, Instant now) {
    // A card that was never listed (sd_files empty) counts as not listed. The match is exact, so
    // the name must be spelled as the listing gave it.
    const bool listed = session.sd_files && std::any_of(session.sd_files->begin(), session.sd_files->end(),
                                                        [&](const SdFileEntry& e) { return e.name == file; });
    if (!listed) {
        return fail(AppError::invalid_input(fmt::format(
            "{} is not in the card listing; list the SD card first", machine::quote_command_line(file))));
    }
    // The name goes into the command line as it is, so each byte must be visible ASCII. The range
    // starts at 0x21 and so shuts out the space (0x20): "my part.gco" is refused. '*' would begin
    // a checksum and ';' a comment, either of which would cut the name short.
    const bool sendable = !file.empty() && std::all_of(file.begin(), file.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b >= 0x21 && b <= 0x7E && c != '*' && c != ';';
    });
    if (!sendable) {
        return fail(AppError::invalid_input(
            fmt::format("{} cannot be sent as an M23 file name", machine::quote_command_line(file))));
    }
    // The job is built only once M23 is out. If the send fails, session.job is untouched and an
    // earlier finished job keeps its result.
    if (auto sent = send_control_line(session, "M23 " + file); !sent) return sent;
    ControlJob job;
    job.name = file;
    job.kind = JobKind::SD;
    job.state = ControlJobState::STARTING;
    job.started = now;
    session.job = std::move(job);
    return {};
}

// Sends nothing itself: it checks the file and leaves a STARTING job holding the commands. A read
// error travels inside `file` and is returned here, so callers can pass on a failed read
// unchecked.
Status start_stream_job(ControlSession& session, const std::string& path, const StreamFile& file,
                        Instant now) {
    if (!file) return fail(file.error());
    const auto& commands = *file;
    if (commands->empty()) return fail(AppError::invalid_input("the file has no G-code commands"));
    // Every command is checked before the job exists: nothing unsendable turns up mid-print.
    if (const auto bad = commands->first_unsendable()) {
        return fail(AppError::invalid_input(
            fmt::format("line {} of {} cannot be sent to the printer: {}. Nothing was sent.", bad->line, path,
                        bad->why)));
    }
    ControlJob job;
    job.name = gcode_file_name(path);
    job.kind = JobKind::STREAM;
    job.state = ControlJobState::STARTING;
    job.started = now;
    job.stream = StreamState{};
    // Shares the packed commands through the pointer instead of copying what may be a large text.
    // They are const, so the job can read them while others hold them too.
    job.stream->lines = commands;
    session.job = std::move(job);
    // Switched off for a streamed job only; start_sd_print leaves this setting as it was.
    session.status.auto_query = false;
    return {};
}

// Accepts only RUNNING, so a job that is still STARTING or is already paused is refused. The
// heaters are left alone for both kinds of job.
Status pause_control_job(ControlSession& session) {
    if (!has_active_job(session)) return fail(AppError::invalid_input("no job is running"));
    ControlJob& job = *session.job;
    if (job.state != ControlJobState::RUNNING) return fail(AppError::invalid_input("the job is not running"));
    job.state = ControlJobState::PAUSED;
    job.silence_shown = false;
    job.before_silence.reset();
    if (job.kind == JobKind::STREAM) {
        job.message =
            "Paused: no more lines are sent. The printer finishes what it already accepted, and the heaters "
            "stay on.";
        // For a stream, the state change is the whole pause. An SD print is read by the printer
        // itself, so that kind needs M25 below.
        return {};
    }
    job.message = "Paused (M25). The heaters stay on.";
    return send_control_line(session, "M25");
}

// Refuses STARTING and RUNNING and continues from any other active state. The operator's
// confirmation was already checked by execute_locked_action, so this function must not be reached
// by a path that skips that check.
Status resume_control_job(ControlSession& session) {
    if (!has_active_job(session)) return fail(AppError::invalid_input("no job is running"));
    ControlJob& job = *session.job;
    if (job.state == ControlJobState::STARTING || job.state == ControlJobState::RUNNING) {
        return fail(AppError::invalid_input("the job is not paused"));
    }
    job.state = ControlJobState::RUNNING;
    job.message.reset();
    job.silence_shown = false;
    job.before_silence.reset();
    // What was seen before the pause must not count as evidence that printing has started again.
    job.printing_seen = false;
    if (job.kind == JobKind::SD) return send_control_line(session, "M24");
    return {};
}

// Each failed send returns at once and leaves the job active, so the operator can abort again.
// Only when all the lines are out does the job end as ABORTED. The order matters: M524 goes first,
// so the SD print is told to stop before the heaters are turned off.
Status abort_control_job(ControlSession& session) {
    if (!has_active_job(session)) return fail(AppError::invalid_input("no job is running"));
    const bool sd = session.job->kind == JobKind::SD;
    if (sd) {
        if (auto sent = send_control_line(session, "M524"); !sent) return sent;
    }
    if (auto sent = send_control_line(session, "M104 S0"); !sent) return sent;
    if (auto sent = send_control_line(session, "M140 S0"); !sent) return sent;
    std::string message = "Aborted. ";
    if (sd) {
        message +=
            "M524 asked the printer to stop its SD print; on some firmware builds that also runs the "
            "printer's own abort G-code (for example a homing move), which is not known for this printer. ";
    }
    message += heaters_off_line_note;
    end_control_job(session, ControlJobState::ABORTED, std::move(message));
    return {};
}

// Works with or without a job. Only a finished job has its message replaced; an active one keeps
// its own text, because turning the heaters off does not end or pause it.
Status heaters_off(ControlSession& session) {
    if (auto sent = send_control_line(session, "M104 S0"); !sent) return sent;
    if (auto sent = send_control_line(session, "M140 S0"); !sent) return sent;
    if (session.job && !job_is_active(session.job->state)) {
        ControlJob& job = *session.job;
        job.message =
            "Heater off (M104 S0, M140 S0) was sent. It runs after anything the printer already accepted; "
            "the metal stays hot for a while.";
        job.silence_shown = false;
        job.before_silence.reset();
    }
    return {};
}

}  // namespace

// The flag is set before the send and stays set when the send fails. From then on
// execute_locked_action refuses every action, so a failed M112 cannot be followed by more
// printing. emergency_stop_sent keeps the two outcomes apart. The caller holds the session's lock.
Status send_emergency_stop(ControlSession& session) {
    session.emergency_stopped = true;
    auto sent = send_control_line(session, "M112");
    session.emergency_stop_sent = static_cast<bool>(sent);
    return sent;
}

// The second half of a stop, kept apart from the send so that M112 never waits for the log. With
// no active job only the log entry is written. Otherwise the job ends as STOPPED whether or not
// M112 went out, and the message tells the operator which of the two happened.
void record_emergency_stop(ControlSession& session, const Status& sent) {
    log_outcome(session, "STOP_M112", sent);
    if (!has_active_job(session)) return;
    if (sent) {
        end_control_job(session, ControlJobState::STOPPED, std::string(m112_sent));
    } else {
        end_control_job(
            session, ControlJobState::STOPPED,
            fmt::format("M112 could not be sent ({}). Nothing more will be sent, but this app did not stop "
                        "the printer: switch it off at the printer, and it may still be hot.",
                        sent.error().message()));
    }
}

// Touches no session state, which lets act() call it before taking a lock.
StreamFile read_stream_file(const std::string& path) {
    auto text = read_gcode_text(path);
    if (!text) return fail(text.error());
    return std::make_shared<const GcodeCommands>(std::move(*text));
}

// The checks run from general to specific: stopped session, closed link, missing confirmation,
// then a job in the way. Nothing is sent until they pass. The caller holds the session's lock.
// `stream_file` is the result of reading the file beforehand; null means a StartStream is read
// here, with the locks held.
Status execute_locked_action(ControlSession& session, const ControlAction& action, Instant now,
                             const StreamFile* stream_file) {
    // Comes first so that no action gets past it, not even heaters off: a halted printer has to be
    // reset and reconnected.
    if (session.emergency_stopped) {
        return fail(AppError::invalid_input(
            "M112 was sent: the printer is halted. Reset or power-cycle it, then reconnect."));
    }
    if (!session.status.link) return fail(AppError::message("the printer link is closed"));
    const bool unconfirmed = std::visit(
        [](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // `confirmed` is read only from the three types that can set heat or motion going. A
            // new action of that sort must be added to this test, or it will run unconfirmed.
            if constexpr (std::is_same_v<A, StartSd> || std::is_same_v<A, StartStream> ||
                          std::is_same_v<A, Resume>) {
                return !a.confirmed;
            } else {
                return false;
            }
        },
        action);
    if (unconfirmed) return fail(AppError::invalid_input(std::string(not_confirmed)));
    // Listing the card counts as a start here: M20 is refused during a job just as a second print
    // is. Resume is left out because it needs an active job.
    const bool starts = std::holds_alternative<ListSd>(action) || std::holds_alternative<StartSd>(action) ||
                        std::holds_alternative<StartStream>(action);
    if (starts && has_active_job(session)) return fail(AppError::invalid_input("a job is already running"));
    // Sends nothing to the printer. The log entry is the whole effect, so here a failed write is
    // the action's own failure and not a warning.
    if (std::holds_alternative<MarkSupervisedSuccess>(action)) {
        if (!session.job || session.job->state != ControlJobState::DONE ||
            session.mode != ControlMode::SUPERVISED_TEST) {
            return fail(AppError::invalid_input(
                "only a finished job in a supervised test can be marked as succeeded"));
        }
        return write_supervised_log(session, "SUPERVISED_PRINT_SUCCEEDED",
                                    "operator confirmed the print succeeded");
    }
    const std::string label = control_action_label(action);
    // These actions are logged as "requested" before anything happens, and a failed write stops
    // them: if the entry for a Resume cannot be written, no M24 is sent. Pause, abort and heaters
    // off are logged afterwards instead, so trouble with the log never holds back an action that
    // makes things calmer.
    const bool towards_motion = starts || std::holds_alternative<Resume>(action);
    if (towards_motion) {
        if (auto logged = write_supervised_log(session, label, "requested"); !logged) return logged;
    }
    if (std::holds_alternative<ListSd>(action)) {
        // Drops a listing left unfinished by an earlier M20, so its entries cannot mix with the
        // new reply.
        session.pending_listing.reset();
        return send_control_line(session, "M20");
    }
    if (const auto* start = std::get_if<StartSd>(&action)) return start_sd_print(session, start->file, now);
    if (const auto* start = std::get_if<StartStream>(&action)) {
        // A non-null pointer may still hold a read error, which start_stream_job returns. The file
        // is not read a second time.
        if (stream_file) return start_stream_job(session, start->path, *stream_file, now);
        return start_stream_job(session, start->path, read_stream_file(start->path), now);
    }
    if (std::holds_alternative<Resume>(action)) return resume_control_job(session);
    Status result;
    if (std::holds_alternative<Pause>(action)) {
        // Taken before the pause is tried. With no job this is false, and pause_control_job then
        // gives the refusal that is logged below.
        const bool stream = session.job && session.job->kind == JobKind::STREAM;
        result = pause_control_job(session);
        // A stream pause puts nothing on the wire, so log_outcome's "sent" would be untrue; it
        // gets its own wording and returns early. A refused stream pause falls through and is
        // logged as FAILED.
        if (result && stream) {
            if (auto logged = write_supervised_log(
                    session, label, "done; nothing was sent (a stream pause only stops sending)");
                !logged) {
                actions_log()->warn("supervised log: {}", logged.error().message());
            }
            return result;
        }
    } else if (std::holds_alternative<Abort>(action))
        result = abort_control_job(session);
    else
        result = heaters_off(session);
    log_outcome(session, label, result);
    return result;
}

Printer3dControl::Printer3dControl(std::filesystem::path log_path, Printer3dClock& clock)
    : log_path_(std::move(log_path)), clock_(clock) {}

// The worker must be joined before the members go, since it uses clock_ by reference and a
// joinable std::thread may not be destroyed.
Printer3dControl::~Printer3dControl() {
    const std::lock_guard lock(mutex_);
    if (entry_) {
        Entry entry = std::move(*entry_);
        entry_.reset();
        close_entry(std::move(entry));
    }
}

// The caller holds mutex_ and has already emptied entry_. The order is fixed: withdraw the session
// from emergency_stop, stop and join the worker, and only then lock the session. Joining with that
// lock held would deadlock, because the worker needs it for its steps.
void Printer3dControl::close_entry(Entry entry) {
    {
        const std::lock_guard current(current_mutex_);
        // Compared first, so only this entry's own session is withdrawn.
        if (current_ == entry.shared) current_.reset();
    }
    entry.stop->store(true);
    if (entry.worker.joinable()) entry.worker.join();
    const std::lock_guard lock(entry.shared->mutex);
    // With the worker gone, a job still active has nobody to carry it on, so it is marked
    // interrupted before the link is dropped.
    interrupt_control_job(entry.shared->session, "The app disconnected");
    entry.shared->session.status.link.reset();
    entry.shared->close_readable();
}

// Needs mutex_ held but the session's lock free, since close_entry takes that itself. It serves
// both a session whose link was lost and an ordinary disconnect.
void Printer3dControl::close_lost_locked() {
    if (!entry_) return;
    Entry entry = std::move(*entry_);
    entry_.reset();
    close_entry(std::move(entry));
}

// Takes over `readable_fd` (-1 for none): it is closed here if the session failed to open, and
// otherwise belongs to the shared state. The session becomes current_ and entry_ only after its
// worker has started, so a failed start leaves no half-open session behind. The caller holds
// mutex_.
Result<ControlSnapshot> Printer3dControl::start_locked(Result<ControlSession> session, int readable_fd) {
    if (!session) {
        if (readable_fd >= 0) ::close(readable_fd);
        return fail(session.error());
    }
    auto shared = std::make_shared<SharedControl>();
    shared->session = std::move(*session);
    shared->readable_fd = readable_fd;
    shared->show_locked();  // no other thread has the session yet
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Entry entry{shared, stop, {}};
    try {
        entry.worker = std::thread(run_supervised_stream, shared, stop, std::ref(clock_));
    } catch (const std::system_error& e) {
        return fail(
            AppError::message(fmt::format("could not start the printer control worker: {}", e.what())));
    }
    ControlSnapshot snapshot;
    {
        // The worker is already running, so even this first snapshot needs the lock.
        const ShowingLock lock(*shared);
        snapshot = control_snapshot_at(shared->session, clock_.now());
    }
    {
        // current_mutex_ is taken inside mutex_, never the other way round; emergency_stop lets go
        // of it before asking for mutex_. Keep that order, or the two can deadlock.
        const std::lock_guard current(current_mutex_);
        current_ = shared;
    }
    entry_ = std::move(entry);
    return snapshot;
}

// A real port needs `supervised`; the simulated printer is accepted without it, and its session is
// never a supervised one. An open session blocks a new one only while its link is alive.
Result<ControlSnapshot> Printer3dControl::connect(const std::string& target, bool supervised,
                                                  bool status_link_connected) {
    if (status_link_connected) {
        return fail(AppError::invalid_input("the read-only status link is connected; disconnect it first"));
    }
    const std::lock_guard lock(mutex_);
    const ShowEntryOnExit show{*this};
    if (entry_) {
        bool live;
        {
            // Held only for the look at the link. It must be released before close_lost_locked,
            // which joins the worker and locks the session again.
            const std::lock_guard session_lock(entry_->shared->mutex);
            live = static_cast<bool>(entry_->shared->session.status.link);
        }
        if (live)
            return fail(
                AppError::invalid_input("a printer control session is already open; disconnect it first"));
        close_lost_locked();
    }
    if (target == virtual_super_racer_target) {
        // The simulation has no descriptor to wait on, hence the -1, and it gets no supervised
        // log.
        auto link = std::make_unique<MarlinSimLink>(clock_);
        return start_locked(open_control_session(std::move(link), std::string(simulation_port), false,
                                                 std::nullopt, clock_.now()),
                            -1);
    }
    if (!supervised) {
        return fail(
            AppError::invalid_input("no printer model has verified control yet. On a real printer, control "
                                    "needs the Supervised test switch; otherwise connect read-only."));
    }
    auto opened = machine::open_serial_port(target, printer3d_baud);
    if (!opened) return fail(opened.error());
    // Duplicates the port's descriptor so the shared state owns one with a lifetime separate from
    // the link's. This has to happen before the link is moved into the session below.
    // F_DUPFD_CLOEXEC keeps the copy out of programs started later.
    const int fd = ::fcntl((*opened)->port_fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(AppError::io_errno(errno));
    return start_locked(open_control_session(std::move(*opened), target, true, log_path_, clock_.now()), fd);
}

// Same rules as connect() for an already open session, but with a link the caller has made. The
// descriptor is handed over in every case, so a refusal must close it here; the caller must not
// close it again.
Result<ControlSnapshot> Printer3dControl::connect_link(std::unique_ptr<machine::MachineLink> link,
                                                       const std::string& port, bool supervised,
                                                       int readable_fd) {
    const std::lock_guard lock(mutex_);
    const ShowEntryOnExit show{*this};
    if (entry_) {
        bool live;
        {
            const std::lock_guard session_lock(entry_->shared->mutex);
            live = static_cast<bool>(entry_->shared->session.status.link);
        }
        if (live) {
            if (readable_fd >= 0) ::close(readable_fd);
            return fail(
                AppError::invalid_input("a printer control session is already open; disconnect it first"));
        }
        close_lost_locked();
    }
    std::optional<std::filesystem::path> log;
    // Without supervision the session gets no log path at all.
    if (supervised) log = log_path_;
    return start_locked(open_control_session(std::move(link), port, supervised, log, clock_.now()),
                        readable_fd);
}

// Takes neither mutex_ nor the session's lock, so it answers even while a connect or a disconnect
// is waiting. It works from the last published view, brought forward to the present time.
std::optional<ControlSnapshot> Printer3dControl::snapshot() {
    const auto shared = shown_.load();
    if (!shared) return std::nullopt;
    const auto view = shared->shown.load();
    if (!view) return std::nullopt;  // not reached: a session shows itself before it is shown
    return view->at(clock_.now());
}

// Runs in two passes: send M112 under the session's lock alone, then log and end the job under
// both locks. The shared pointer keeps the session's memory valid if a disconnect slips in between
// the passes.
Result<ControlSnapshot> Printer3dControl::emergency_stop() {
    std::shared_ptr<SharedControl> shared;
    {
        const std::lock_guard current(current_mutex_);
        shared = current_;
    }
    if (!shared) {
        // No session now; answer as the other actions do, under the outer lock.
        const std::lock_guard lock(mutex_);
        if (!entry_) return fail(AppError::invalid_input("no printer control session is open"));
        shared = entry_->shared;
    }
    // The flag first, then M112 under the session's lock alone: a worker step holds that lock
    // only to take bytes already received, so the stop never waits behind a read, a connect or
    // another command's outer lock.
    shared->emergency.store(true);
    Status sent;
    {
        const ShowingLock session_lock(*shared);
        sent = send_emergency_stop(shared->session);
    }
    // The session's lock was released first because act() takes mutex_ and then the session's;
    // asking for mutex_ while holding the inner lock could deadlock. If the session was closed
    // meanwhile, its job is already interrupted and only the log entry is added.
    const std::lock_guard lock(mutex_);
    const ShowingLock session_lock(*shared);
    ControlSession& session = shared->session;
    record_emergency_stop(session, sent);
    // Checked after recording, so a failed M112 is logged and ends the job before the caller gets
    // the error.
    if (!sent) return fail(sent.error());
    return control_snapshot_at(session, clock_.now());
}

Result<ControlSnapshot> Printer3dControl::act(const ControlAction& action) {
    // Diverted before mutex_ is touched, so a stop does not queue behind another action.
    if (std::holds_alternative<Stop>(action)) return emergency_stop();
    // A stream file is read and checked before the locks, so a stop never waits behind the read.
    std::optional<StreamFile> stream_file;
    if (const auto* start = std::get_if<StartStream>(&action)) stream_file = read_stream_file(start->path);
    const std::lock_guard lock(mutex_);
    if (!entry_) return fail(AppError::invalid_input("no printer control session is open"));
    const ShowingLock session_lock(*entry_->shared);
    ControlSession& session = entry_->shared->session;
    if (auto done =
            execute_locked_action(session, action, clock_.now(), stream_file ? &*stream_file : nullptr);
        !done) {
        return fail(done.error());
    }
    return control_snapshot_at(session, clock_.now());
}

// Having no session counts as success, so calling it twice does no harm. Without `force` an active
// job blocks it; with `force` the job is ended as interrupted.
Status Printer3dControl::disconnect(bool force) {
    const std::lock_guard lock(mutex_);
    if (!entry_) return {};
    if (!force) {
        bool active;
        {
            const std::lock_guard session_lock(entry_->shared->mutex);
            active = has_active_job(entry_->shared->session);
        }
        if (active) {
            return fail(AppError::invalid_input(
                "a print job is running: pause, abort or stop it first. Disconnecting would stop sending "
                "while the printer may still be hot and moving."));
        }
    }
    // Cleared ahead of the teardown, so snapshot() reports no session at once instead of showing
    // the old one while the worker is being joined.
    shown_.store(nullptr);
    close_lost_locked();
    return {};
}

// Sends M112 only for a supervised session that has an active job and was not stopped before;
// otherwise the result is empty. The forced disconnect follows in every case, even when M112
// failed.
std::string Printer3dControl::stop_for_exit() {
    std::shared_ptr<SharedControl> shared;
    {
        const std::lock_guard current(current_mutex_);
        shared = current_;
    }
    std::string sent;
    if (shared) {
        bool active = false;
        {
            // Released before emergency_stop, which locks the same session.
            const std::lock_guard session_lock(shared->mutex);
            const ControlSession& session = shared->session;
            active = session.mode == ControlMode::SUPERVISED_TEST && !session.emergency_stopped &&
                     has_active_job(session);
        }
        if (active) {
            auto stopped = emergency_stop();
            sent = stopped ? "M112 sent" : "M112 could not be sent: " + stopped.error().message();
        }
    }
    (void)disconnect(true);
    return sent;
}

}  // namespace quorvex::printer3d
