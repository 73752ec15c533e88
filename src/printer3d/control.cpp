/*
 * Runs a print job over a controlled printer link, either by starting a file on the printer's card
 * or by streaming numbered, checksummed lines. run_supervised_stream repeats control_worker_step
 * under the session lock: a step reads new lines, hands them to the card listing or the job, then
 * lets drive_stream send what the replies have made room for. Outgoing commands here pass through
 * send_control_line, which raises awaiting_ok, the count that keeps stream lines apart from other
 * commands. Jobs finish through end_control_job, which also writes the supervised log, and readers
 * get a published ControlView instead of the live session.
 */
#include "printer3d/control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/log.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "machine/serial.h"

namespace quorvex::printer3d {
namespace {

using namespace std::chrono_literals;
namespace marlin = protocol::marlin;

constexpr auto idle_pause = 50ms;
constexpr auto stream_pause = 2ms;
constexpr auto silence_notice = 10s;

std::shared_ptr<spdlog::logger> control_log() {
    return log::get("machine::printer3d_control");
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::uint64_t unix_ms_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Replaces whatever is shown, a silence notice included. Both silence fields are cleared too;
// otherwise control_worker_step would put the saved text back over this newer message when the
// next line arrives.
void set_job_message(ControlJob& job, std::optional<std::string> message) {
    job.message = std::move(message);
    job.silence_shown = false;
    job.before_silence.reset();
}

// Splits at the first two spaces: "CUBE.GCO 1234 my cube.gcode" gives the name CUBE.GCO, size 1234
// and the long name "my cube.gcode", later spaces kept. A line without a space is all name.
SdFileEntry listing_entry(std::string_view line) {
    SdFileEntry entry;
    const auto first = line.find(' ');
    entry.name = std::string(line.substr(0, first));
    if (first == std::string_view::npos) return entry;
    const std::string_view after = line.substr(first + 1);
    const auto second = after.find(' ');
    entry.size_bytes = decimal_unsigned(after.substr(0, second), UINT64_MAX);
    if (second != std::string_view::npos) entry.long_name = std::string(after.substr(second + 1));
    return entry;
}

// The card listing's lines; true when the line was one of them.
bool take_listing_line(ControlSession& session, std::string_view line, const protocol::MarlinReply& reply) {
    // The new listing is gathered apart from sd_files, so readers keep the former one until the
    // end line arrives and don't see half a list.
    if (equals_ignoring_case(line, "Begin file list")) {
        session.pending_listing.emplace();
        session.pending_listing_full_warned = false;
        return true;
    }
    if (equals_ignoring_case(line, "End file list")) {
        session.sd_files = std::move(session.pending_listing);
        // Moving out of an optional leaves it engaged, so without the reset later lines would
        // still be taken for entries.
        session.pending_listing.reset();
        return true;
    }
    if (!session.pending_listing || !std::holds_alternative<marlin::Other>(reply)) return false;
    if (session.pending_listing->size() >= max_sd_listing) {
        if (!session.pending_listing_full_warned) {
            session.pending_listing_full_warned = true;
            control_log()->warn("the card listing of {} has more than {} entries; further ones are dropped",
                                session.port, max_sd_listing);
        }
        // Still true once the listing is full: the line belongs to the listing, so it must not
        // reach the job handler.
        return true;
    }
    session.pending_listing->push_back(listing_entry(line));
    return true;
}

// Expects an active job, which control_worker_step checks for each line. The printer reads the
// file itself, so the print is followed through the text it sends back.
void take_sd_job_line(ControlSession& session, std::string_view line, const protocol::MarlinReply& reply) {
    ControlJob& job = *session.job;
    if (job.state == ControlJobState::STARTING && equals_ignoring_case(line, "File selected")) {
        if (auto sent = send_control_line(session, "M24"); !sent) {
            end_control_job(session, ControlJobState::FAULTED, sent.error().message());
            return;
        }
        job.printing_seen = false;
        job.state = ControlJobState::RUNNING;
        return;
    }
    if (job.state == ControlJobState::STARTING && line.starts_with("open failed")) {
        end_control_job(session, ControlJobState::FAULTED, fmt::format("Printer said: {}", line));
        return;
    }
    if (equals_ignoring_case(line, "Done printing file")) {
        end_control_job(session, ControlJobState::DONE, "The printer reported Done printing file.");
        return;
    }
    if (const auto progress = protocol::parse_sd_progress(line)) {
        if (std::holds_alternative<protocol::SdNotPrinting>(*progress)) {
            // "Not printing" counts as a stop only after progress was seen in this run. A poll
            // answered between M24 and the first progress report would otherwise pause a job that
            // is just starting.
            if (job.state == ControlJobState::RUNNING && job.printing_seen) {
                job.state = ControlJobState::PAUSED_BY_PRINTER;
                const std::string earlier =
                    job.message ? fmt::format(" Earlier: {}", *job.message) : std::string();
                set_job_message(
                    job, fmt::format("The printer stopped printing from SD without saying it finished (for "
                                     "example a filament runout). Check the printer before resuming.{}",
                                     earlier));
            }
        } else {
            job.printing_seen = true;
        }
        return;
    }
    if (const auto* error = std::get_if<marlin::Error>(&reply)) {
        // An error doesn't end the card job, because the printer can carry on from its card
        // without the host.
        set_job_message(job, fmt::format("Printer said: {}. It may still be printing from its card; Abort "
                                         "and Stop are still available.",
                                         error->message));
    } else if (std::holds_alternative<marlin::Start>(reply)) {
        end_control_job(session, ControlJobState::FAULTED,
                        "The printer restarted (it sent `start`) during the job.");
    }
}

void set_fault(StreamState& stream, StreamFault fault) {
    if (!stream.fault) stream.fault = std::move(fault);  // only the first fault counts
}

std::uint64_t saturating_add(std::uint64_t v) {
    return v == UINT64_MAX ? v : v + 1;
}

// Matches replies to lines by counting: acked is the number of leading lines confirmed and sent
// the number handed out, with acked <= sent <= total. A plain ok is not tied to a line number
// here, so one credited wrongly would shift the count for the lines after it.
void take_stream_job_line(ControlSession& session, const protocol::MarlinReply& reply) {
    ControlJob& job = *session.job;
    StreamState& stream = *job.stream;
    // Tested before the M110 branch below, which would otherwise swallow a restart that comes
    // while M110 is unanswered.
    if (job.state == ControlJobState::STARTING && std::holds_alternative<marlin::Start>(reply)) {
        end_control_job(session, ControlJobState::FAULTED,
                        "The printer restarted (it sent `start`) before the stream began. Nothing from the "
                        "file was sent; start again if you still want to print.");
        return;
    }
    if (job.start_command_sent) {
        // The first ok after M110 opens the stream. It is used up here, so it doesn't count as the
        // ok of a file line.
        if (std::holds_alternative<marlin::Ok>(reply)) {
            job.start_command_sent = false;
            job.state = ControlJobState::RUNNING;
        }
        return;
    }
    if (std::holds_alternative<marlin::Ok>(reply)) {
        // Marlin follows a resend request with an ok of its own. With five lines sent and four
        // acknowledged, a request for the fifth sets both counters to 4 and adds one ok to
        // swallow; that ok changes neither counter, and the ok for the repeated line raises acked
        // to 5.
        if (stream.oks_to_swallow > 0) {
            --stream.oks_to_swallow;
        } else if (!stream.fault && stream.acked < stream.sent) {
            ++stream.acked;
        }
    } else if (std::holds_alternative<marlin::Busy>(reply)) {
        stream.busy_reports = saturating_add(stream.busy_reports);
    } else if (const auto* error = std::get_if<marlin::Error>(&reply)) {
        // Not final yet: Marlin reports a checksum error first and its resend request after it, so
        // drive_stream waits before acting on this kind of fault.
        set_fault(stream, stream_fault::FirmwareError{error->message, error->kill});
    } else if (const auto* resend = std::get_if<marlin::Resend>(&reply)) {
        // With one line in flight the only consistent request is the oldest unacknowledged line:
        // one ahead would count lines that never went out, one behind would replay executed ones.
        const std::uint64_t n = resend->line;
        const std::uint64_t f = stream.first_line_number;
        // n >= f comes first because the subtraction is unsigned: with f = 10 and n = 9 the
        // difference would wrap to a huge number. On a match, sent falls back to acked and
        // drive_stream frames the same line again.
        if (n >= f && n - f < stream.total() && n - f == stream.acked) {
            stream.sent = stream.acked = n - f;
            stream.resends = saturating_add(stream.resends);
            stream.oks_to_swallow = saturating_add(stream.oks_to_swallow);
            stream.fault.reset();
        } else {
            set_fault(stream, stream_fault::ResendOutOfRange{resend->line});
        }
    } else if (const auto* unparsed = std::get_if<marlin::ResendUnparsed>(&reply)) {
        set_fault(stream, stream_fault::ResendUnparsable{unparsed->raw});
    } else if (std::holds_alternative<marlin::Start>(reply)) {
        if (stream.sent != 0) set_fault(stream, stream_fault::PrinterRestarted{});
    }
}

// Sends as much of the file as the window allows, after control_worker_step has applied the
// replies. Starting up goes first: earlier commands must be acknowledged, then M110 sets the line
// number, and the file follows once take_stream_job_line has moved the job to RUNNING.
void drive_stream(ControlSession& session, Instant now) {
    ControlJob& job = *session.job;
    StreamState& stream = *job.stream;
    const std::uint64_t awaiting = session.status.awaiting_ok;
    if (job.state == ControlJobState::STARTING) {
        // M110 waits until no ok is outstanding, because the first ok after it is taken as its
        // own. The message appears after 5 s, and the job goes on waiting.
        if (awaiting != 0) {
            if (now - job.started >= std::chrono::seconds(5)) {
                set_job_message(job,
                                fmt::format("Waiting for the printer to acknowledge {} earlier command(s) "
                                            "before the stream starts. Nothing from the file has been sent. "
                                            "If this does not clear, abort and reconnect.",
                                            awaiting));
            }
            return;
        }
        if (!job.start_command_sent) {
            job.start_command_sent = true;
            // M110 names the line before the first one: for first_line_number 1 it sends N0, so
            // the printer expects N1 next. 0 stays 0, as subtracting would wrap.
            const std::uint32_t start = stream.first_line_number == 0 ? 0 : stream.first_line_number - 1;
            if (auto sent = send_control_line(session, fmt::format("M110 N{}", start)); !sent) {
                end_control_job(session, ControlJobState::FAULTED, sent.error().message());
            }
        }
        return;
    }
    if (stream.fault) {
        const bool firmware = std::holds_alternative<stream_fault::FirmwareError>(*stream.fault);
        if (firmware) {
            // The 5 s run from the first step that sees the fault, and no file line is sent
            // meanwhile. A matching resend within that time clears the fault and the stream
            // continues; other kinds of fault end the job at once.
            if (!job.fault_timer) job.fault_timer = now;
            if (now - *job.fault_timer < std::chrono::seconds(5)) return;
        }
        end_control_job(session, ControlJobState::FAULTED,
                        fmt::format("Stopped sending: {}. The heaters stay on at their targets until you "
                                    "turn them off, and the printer may still be hot.",
                                    describe_stream_fault(*stream.fault)));
        return;
    }
    job.fault_timer.reset();
    // Tested before the RUNNING check, so a paused job whose last ok arrives still ends as done.
    // An empty file, 0 of 0, finishes here without a file line being sent.
    if (stream.acked == stream.total()) {
        end_control_job(session, ControlJobState::DONE,
                        fmt::format("All {} commands were acknowledged. An ok means accepted, so the last "
                                    "moves may still be running.",
                                    stream.acked));
        return;
    }
    if (job.state != ControlJobState::RUNNING) return;
    // With 8 lines sent and 8 acknowledged, an awaiting count of 1 belongs to another command.
    // Sending the next line now would let that ok count for it; while sent equals acked,
    // take_stream_job_line leaves acked alone.
    if (awaiting > stream.sent - stream.acked) return;  // something that is not a stream line awaits its ok
    std::vector<std::string> batch;
    // sent - acked is the number of lines in flight: with a window of 1, the next line waits for
    // the ok of the one before. A line that can't be framed stops the loop with sent still
    // pointing at it; lines framed before it still go out, and the fault is handled on a later
    // step.
    while (!stream.fault && stream.sent < stream.total() && stream.sent - stream.acked < stream.window) {
        const std::uint64_t i = stream.sent;
        auto framed = frame_stream_line(stream.first_line_number, i, (*stream.lines)[i]);
        if (!framed) {
            set_fault(stream, stream_fault::LineNotFrameable{i, std::string((*stream.lines)[i])});
            break;
        }
        ++stream.sent;
        batch.push_back(std::move(*framed));
    }
    for (const auto& line : batch) {
        if (auto sent = send_control_line(session, line); !sent) {
            if (!session.status.link) mark_job_link_lost(session);
            return;
        }
    }
}

std::string interrupted_message(const ControlJob& job, std::string_view reason) {
    if (job.stream) {
        return fmt::format(
            "{} after {} of {} commands were acknowledged. Nothing more was sent and nothing will be resent. "
            "The printer may still be hot and moving with what it already buffered: go to the printer.",
            reason, job.stream->acked, job.stream->total());
    }
    return fmt::format(
        "{} during an SD print. The printer may still be printing from its card, hot and moving: go to the "
        "printer.",
        reason);
}

std::chrono::nanoseconds since(Instant then, Instant now) {
    return now > then ? now - then : std::chrono::nanoseconds::zero();
}

}  // namespace

// The texts end without a full stop because drive_stream puts them inside "Stopped sending: {}."
// The last branch has no test of its own: a fault type added later would land there, and compile
// only if it has index and line.
std::string describe_stream_fault(const StreamFault& fault) {
    using namespace stream_fault;
    return std::visit(
        [](const auto& f) -> std::string {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, FirmwareError>) {
                return f.kill ? fmt::format("Klipper error (!!): {}", f.message)
                              : fmt::format("firmware error: {}", f.message);
            } else if constexpr (std::is_same_v<F, PrinterRestarted>) {
                return "the printer sent 'start' — it reset while the job was streaming. Its temperature "
                       "targets, its position and its queued commands are gone. Do not assume the heaters "
                       "are off: a reset clears the TARGET, and the metal stays hot";
            } else if constexpr (std::is_same_v<F, ResendOutOfRange>) {
                return fmt::format(
                    "the printer asked to resend line {}, which is outside the range this job assigned. Host "
                    "and printer have lost line-number synchronisation",
                    f.line);
            } else if constexpr (std::is_same_v<F, ResendUnparsable>) {
                return fmt::format(
                    "the printer asked for a resend but its line number did not parse: {}. No line number is "
                    "guessed",
                    f.raw);
            } else {
                return fmt::format(
                    "line {} cannot be framed with a checksum because it contains '*', a newline or a "
                    "carriage return: {}",
                    f.index, f.line);
            }
        },
        fault);
}

// '*' introduces the checksum and a line end would cut the command in two, so a line holding
// either is refused rather than altered.
std::optional<std::string> frame_stream_line(std::uint32_t first_line_number, std::uint64_t index,
                                             std::string_view line) {
    if (line.find_first_of("*\n\r") != std::string_view::npos) return std::nullopt;
    const std::uint64_t sum = static_cast<std::uint64_t>(first_line_number) + index;
    // The sum is formed in 64 bits, so adding the index can't wrap at 32 bits, and is then capped
    // at UINT32_MAX.
    const std::uint64_t number = std::min<std::uint64_t>(sum, UINT32_MAX);
    const std::string body = fmt::format("N{} {}", number, line);
    std::uint8_t checksum = 0;
    // XOR over every byte of the body, line number and space included. "N1 G28" gives 18, so the
    // framed line is "N1 G28*18".
    for (const char c : body) checksum ^= static_cast<std::uint8_t>(c);
    return fmt::format("{}*{}", body, checksum);
}

// Rests on the enum's order: the active states come first, with PAUSED_BY_PRINTER the last of
// them. A state inserted before it would count as active.
bool job_is_active(ControlJobState state) {
    return static_cast<std::uint8_t>(state) <= static_cast<std::uint8_t>(ControlJobState::PAUSED_BY_PRINTER);
}

// Indexed by the enum's numeric value, so a new state needs a word at the same position.
std::string_view job_state_word(ControlJobState state) {
    static constexpr std::string_view words[] = {"Starting",        "Running", "Paused",
                                                 "PausedByPrinter", "Done",    "Aborted",
                                                 "Interrupted",     "Faulted", "Stopped"};
    return words[static_cast<std::size_t>(state)];
}

std::string control_action_label(const ControlAction& action) {
    using namespace control_action;
    return std::visit(
        [](const auto& a) -> std::string {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ListSd>)
                return "LIST_SD";
            else if constexpr (std::is_same_v<A, StartSd>)
                return "START_SD " + a.file;
            else if constexpr (std::is_same_v<A, StartStream>)
                return "START_STREAM " + a.path;
            else if constexpr (std::is_same_v<A, Pause>)
                return "PAUSE";
            else if constexpr (std::is_same_v<A, Resume>)
                return "RESUME";
            else if constexpr (std::is_same_v<A, Abort>)
                return "ABORT";
            else if constexpr (std::is_same_v<A, HeatersOff>)
                return "HEATERS_OFF";
            else if constexpr (std::is_same_v<A, Stop>)
                return "STOP_M112";
            else
                return "SUPERVISED_PRINT_SUCCEEDED";
        },
        action);
}

// Adds one JSON line to the local log. A simulated session or one without a log path succeeds
// without writing, so callers needn't ask for the mode first.
Status write_supervised_log(const ControlSession& session, std::string_view action,
                            std::string_view outcome) {
    if (!session.log_path || session.mode != ControlMode::SUPERVISED_TEST) return {};
    // The reported values as a snapshot reads them; the instant does not matter to them.
    const auto status = printer3d_link_snapshot_at(session.status, session.status.opened_at);
    SupervisedLogRecord record{std::string(action),
                               unix_ms_now(),
                               status.firmware_name,
                               status.machine_type,
                               std::string(supervised_log_note),
                               std::string(outcome),
                               session.port};
    const std::string line = json::to_text(record) + "\n";
    const int fd = ::open(session.log_path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(
            AppError::message(fmt::format("could not open the supervised log: {}", std::strerror(errno))));
    }
    // One write of the whole line: an appended record is there whole or not at all.
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int write_errno = errno;
    // fsync counts as part of the write, so a record still sitting in the system's cache when
    // flushing fails is reported as not written. The descriptor is closed before any failure is
    // returned.
    std::optional<std::string> failure;
    if (written < 0) {
        failure = std::strerror(write_errno);
    } else if (static_cast<std::size_t>(written) != line.size()) {
        failure = fmt::format("only {} of {} bytes were written", written, line.size());
    } else if (::fsync(fd) != 0) {
        failure = std::strerror(errno);
    }
    ::close(fd);
    if (failure)
        return fail(AppError::message(fmt::format("could not write the supervised log: {}", *failure)));
    return {};
}

// link must not be null, as it is asked at once whether it simulates. A real printer needs
// supervised mode plus a log path, and the simulator needs supervised off; a mismatch is refused
// before the session is opened.
Result<ControlSession> open_control_session(std::unique_ptr<machine::MachineLink> link, std::string port,
                                            bool supervised, std::optional<std::filesystem::path> log_path,
                                            Instant now) {
    const bool simulated = link->is_simulation();
    if (supervised && simulated) {
        return fail(AppError::invalid_input(
            "refused: a supervised test is for a real printer; the simulator needs none"));
    }
    if (!supervised && !simulated) {
        return fail(AppError::invalid_input(
            "refused: simulation mode was asked for a link that is not the simulator"));
    }
    if (supervised && !log_path)
        return fail(AppError::invalid_input("refused: a supervised test needs its local log"));
    auto status = open_printer3d_session(std::move(link), port, now, true);
    if (!status) return fail(status.error());
    ControlSession session;
    session.status = std::move(*status);
    session.port = std::move(port);
    session.log_path = std::move(log_path);
    session.mode = supervised ? ControlMode::SUPERVISED_TEST : ControlMode::SIMULATION;
    // If the first record can't be written, the session is dropped and an error returned, so no
    // supervised test starts without a record of it.
    if (auto logged = write_supervised_log(session, "CONNECT",
                                           "supervised test started; someone must stay at the printer");
        !logged) {
        return fail(logged.error());
    }
    return session;
}

// Copies what a reader may see, with instants kept beside it. ControlView::at fills in the ages,
// so one view can be read at different times and still give current ages.
ControlView control_view(const ControlSession& session) {
    ControlView view;
    ControlSnapshot& s = view.snapshot;
    s.mode = session.mode;
    auto status = printer3d_link_view(session.status);
    s.status = std::move(status.snapshot);
    view.instants = status.instants;
    s.sd_files = session.sd_files;
    if (session.job) {
        const ControlJob& job = *session.job;
        ControlJobSnapshot j{job.kind, job.name, job.state, {}, {}, {}, {}, job.message};
        if (job.stream) {
            j.acked = job.stream->acked;
            j.total = job.stream->total();
            j.resends = job.stream->resends;
            j.busy_reports = job.stream->busy_reports;
        }
        s.job = std::move(j);
    }
    s.emergency_stopped = session.emergency_stopped;
    s.emergency_stop_sent = session.emergency_stop_sent;
    if (session.mode == ControlMode::SUPERVISED_TEST && session.log_path)
        s.log_path = session.log_path->string();
    return view;
}

ControlSnapshot ControlView::at(Instant now) const {
    ControlSnapshot s = snapshot;
    set_printer3d_ages(s.status, instants, now);
    return s;
}

ControlSnapshot control_snapshot_at(const ControlSession& session, Instant now) {
    return control_view(session).at(now);
}

// Checks permission, then the characters, then the link, so a refused line leaves the link and
// awaiting_ok untouched.
Status send_control_line(ControlSession& session, std::string_view line) {
    if (!session.status.allows_control) {
        return fail(AppError::invalid_input(fmt::format(
            "refused {}: this is a read-only status link; it cannot move, heat or print. Nothing was sent.",
            machine::quote_command_line(line))));
    }
    // A line feed inside the text would reach the printer as the start of a second command, so
    // bytes outside 0x20 to 0x7E are refused. A tab, 0x09, is refused too.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(line[i]);
        if (b < 0x20 || b > 0x7E) {
            return fail(AppError::invalid_input(
                fmt::format("byte {} of {} (0x{:02X}) is not printable ASCII; a Marlin command line cannot "
                            "carry it (write_line appends exactly one '\\n')",
                            i, machine::quote_command_line(line), b)));
        }
    }
    if (!session.status.link) return fail(AppError::message("the printer link is closed"));
    if (auto sent = session.status.link->write_marlin_line(line); !sent) {
        const std::string reason = sent.error().message();
        mark_printer3d_link_lost(session.status, reason);
        return fail(AppError::message(reason));
    }
    ++session.status.awaiting_ok;
    return {};
}

// The message is copied into the job because the log needs it as well. A log failure is only a
// warning here: the job has ended either way.
void end_control_job(ControlSession& session, ControlJobState state, std::string message) {
    if (!session.job) return;
    ControlJob& job = *session.job;
    job.state = state;
    set_job_message(job, message);
    std::string action = fmt::format("JOB_{} {}", job_state_word(state), job.name);
    for (char& c : action) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (auto logged = write_supervised_log(session, action, message); !logged) {
        control_log()->warn("supervised log: {}", logged.error().message());
    }
}

// A job that has already ended keeps its outcome, so calling this twice doesn't change the message
// or add a log record.
void interrupt_control_job(ControlSession& session, std::string_view reason) {
    if (!session.job || !job_is_active(session.job->state)) return;
    end_control_job(session, ControlJobState::INTERRUPTED, interrupted_message(*session.job, reason));
}

void mark_job_link_lost(ControlSession& session) {
    interrupt_control_job(session, "The link was lost");
}

// The order inside a step matters: set auto_query, read lines, apply them, then send. Replies from
// this step thus free the window before drive_stream looks at it. The result is how long to wait
// before the next step.
std::chrono::milliseconds control_worker_step(ControlSession& session, Instant now, bool emergency) {
    const auto& job = session.job;
    const bool stopped = session.emergency_stopped || emergency;
    bool quiet_stream = job && job->kind == JobKind::STREAM && job_is_active(job->state);
    // A paused stream with no ok outstanding has nothing a query's ok could be confused with, so
    // automatic queries may run again.
    if (quiet_stream && job->state == ControlJobState::PAUSED && session.status.awaiting_ok == 0 &&
        job->stream && job->stream->acked == job->stream->sent) {
        quiet_stream = false;
    }
    session.status.auto_query = !stopped && !quiet_stream;

    const auto lines = printer3d_link_step(session.status, now);
    // Any received line ends the silence, so the message from before the notice comes back first
    // and the line's own effect can then replace it.
    if (!lines.empty() && session.job && session.job->silence_shown) {
        ControlJob& j = *session.job;
        j.message = std::move(j.before_silence);
        j.before_silence.reset();
        j.silence_shown = false;
    }
    for (const auto& received : lines) {
        const std::string_view line = trim_unicode_whitespace(received);
        const auto reply = protocol::parse_marlin_reply_line(line);
        if (take_listing_line(session, line, reply)) continue;
        // Asked again for each line, since an earlier line in the same batch may have ended the
        // job.
        if (!session.job || !job_is_active(session.job->state)) continue;
        if (session.job->kind == JobKind::SD) {
            take_sd_job_line(session, line, reply);
        } else if (session.job->stream) {
            take_stream_job_line(session, reply);
        }
    }

    if (!session.status.link) {
        mark_job_link_lost(session);
        return idle_pause;
    }
    // An emergency stop holds back file lines in this same step, also when the flag is up but the
    // session hasn't recorded it yet. Replies are still read above.
    if (session.job && session.job->stream && job_is_active(session.job->state) && !stopped) {
        drive_stream(session, now);
    }
    // Silence never closes a control session's port: the printer may be hot, and Stop must stay.
    if (session.job && job_is_active(session.job->state)) {
        ControlJob& j = *session.job;
        const Instant last = std::max(session.status.last_line_at.value_or(session.status.opened_at),
                                      session.status.opened_at);
        const auto silent = since(last, now);
        if (silent >= silence_notice) {
            if (!j.silence_shown) {
                // Saved on the first notice only. Later steps refresh the seconds, and saving then
                // would store the notice itself. The message below is set directly because
                // set_job_message would clear silence_shown.
                j.before_silence = j.message;
                j.silence_shown = true;
            }
            j.message = fmt::format(
                "The printer has sent nothing for {} s. It may be busy with a long command, waiting for "
                "someone at the printer, or hung: go to the printer. Stop (M112) is still available.",
                std::chrono::duration_cast<std::chrono::seconds>(silent).count());
        }
    }
    const bool streaming =
        session.job && session.job->kind == JobKind::STREAM && job_is_active(session.job->state);
    return streaming ? stream_pause : idle_pause;
}

void SharedControl::show_locked() {
    shown.store(std::make_shared<const ControlView>(control_view(session)));
}

void SharedControl::close_readable() {
    if (readable_fd >= 0) ::close(readable_fd);
    // The -1 makes a second call do nothing: the worker closes the descriptor when the link is
    // lost, and the destructor calls this again.
    readable_fd = -1;
}

SharedControl::~SharedControl() {
    close_readable();
}

// The worker's loop. stop is read between rounds, so a request to end takes effect after the
// current step and its pause; a lost link ends the loop for good.
void run_supervised_stream(const std::shared_ptr<SharedControl>& shared,
                           const std::shared_ptr<std::atomic<bool>>& stop, Printer3dClock& clock) {
    while (!stop->load()) {
        std::chrono::milliseconds pause;
        {
            const ShowingLock lock(*shared);
            pause = control_worker_step(shared->session, clock.now(), shared->emergency.load());
            if (!shared->session.status.link) {
                shared->close_readable();
                return;
            }
        }
        if (shared->readable_fd >= 0) {
            // Waits for bytes outside the session lock; a hang-up wakes it at once too.
            pollfd p{shared->readable_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(pause.count()));
            // A hang-up without data makes poll return at once in each round. Sleeping here keeps
            // the loop from spinning until a step notices the lost link.
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
                clock.sleep_for(pause);
            }
        } else {
            clock.sleep_for(pause);
        }
    }
}

}  // namespace quorvex::printer3d
