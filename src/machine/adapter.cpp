/*
 * Carries on the conversation with a controller over an entry's link: connecting, sending a line
 * or a real-time byte, waiting for the answer and turning failures into entry state. Once the
 * greeting is over, lines come in through take_machine_lines, which the waits poll through a
 * LineSource until the wanted kind of reply turns up or the deadline passes. The entry holds the
 * shared state: link, connection state, controller facts, streamed job and the count of
 * acknowledgements still owed. A failed read or write closes the link only when the device is
 * gone. Closing and reopening end a streamed job before detaching the link.
 */
#include "machine/adapter.h"

#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "machine/grbl.h"
#include "machine/sim.h"
#include "machine/stream.h"
#include "printer/usb_printer.h"

namespace quorvex::machine {

namespace {

constexpr std::uint32_t default_baud = 115200;

// An error or an alarm ends an acknowledgement wait just as "ok" does. A successful wait therefore
// means that the controller answered, not that it accepted the line; callers must read the
// returned lines to tell.
bool is_wanted(const GrblReply& reply, ReplyWanted wanted) {
    if (wanted == ReplyWanted::StatusReport) return reply.kind == GrblReply::Kind::Status;
    return reply.kind == GrblReply::Kind::Ok || reply.kind == GrblReply::Kind::Error ||
           reply.kind == GrblReply::Kind::Alarm;
}

bool is_acknowledgement(std::string_view line) {
    return is_wanted(parse_grbl_reply(line), ReplyWanted::Acknowledgement);
}

// Keeps the number of lines quoted in an error bounded. With 53 lines the text holds the first 50,
// joined by " | ", and ends in "… and 3 more line(s)".
std::string listed(const std::vector<std::string>& lines) {
    std::string out;
    const std::size_t shown = std::min(lines.size(), listed_lines_limit);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += " | ";
        out += lines[i];
    }
    if (lines.size() > shown) out += fmt::format(" | … and {} more line(s)", lines.size() - shown);
    return out;
}

AppError not_connected(const MachineEntry& entry) {
    return AppError::invalid_input(fmt::format("machine '{}' is not connected", entry.id));
}

// A read or write can fail while the device is still there; such an entry keeps its link and
// connection state.
void close_if_lost(MachineEntry& entry, const AppError& error) {
    if (entry.link && entry.link->is_lost()) close_lost_link(entry, error);
}

std::string hardware_switch_text() {
    return "serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment variable (or "
           "its pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset it to allow "
           "this app to talk to the machine; the Virtual ACMER remains available either way.";
}

}  // namespace

// A link whose device went away is closed here, so that the machine reads ERROR instead of
// CONNECTED on a port that will never answer again.
void close_lost_link(MachineEntry& entry, const AppError& error) {
    end_job_for_closed_link(entry);
    detach_link(entry);
    // Must run before last_error is set below, because it clears that field too. In the other
    // order the reason for the ERROR state would be lost.
    reset_machine_facts(entry);
    entry.port_path.reset();
    entry.simulated = false;
    // A count carried over to the next connection would swallow that connection's first "ok"
    // replies.
    entry.owed_acknowledgements = 0;
    entry.conn_state = ConnState::Error;
    entry.last_error = error.message();
}

// The deadline runs on the steady clock, so wall-clock changes do not move it. It is checked only
// after a batch has been read and searched: even a zero deadline gets one read, and a reply in the
// last batch still counts.
Status wait_for_grbl_reply(const LineSource& take, ReplyWanted wanted, std::chrono::milliseconds deadline,
                           std::chrono::milliseconds poll_pause, std::vector<std::string>& collected) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        auto batch = take();
        if (!batch) return fail(batch.error());
        bool found = false;
        // The whole batch is collected even after a match. The lines have already been taken from
        // the source, so one left behind here would be gone for good.
        for (std::string& line : *batch) {
            const GrblReply reply = parse_grbl_reply(line);
            if (reply.kind == GrblReply::Kind::Empty) continue;
            found = found || is_wanted(reply, wanted);
            collected.push_back(std::move(line));
        }
        if (found) return {};
        if (std::chrono::steady_clock::now() >= end) {
            return fail(AppError::message(fmt::format(
                "the controller sent no {} within {} ms. Nothing further was sent to it. Received meanwhile: "
                "[{}]",
                wanted == ReplyWanted::StatusReport ? "status report" : "acknowledgement (ok/error/ALARM)",
                deadline.count(), listed(collected))));
        }
        // While lines keep coming, the next read follows at once. A zero pause means polling
        // without any sleep.
        if (batch->empty() && poll_pause.count() != 0) std::this_thread::sleep_for(poll_pause);
    }
}

Result<std::vector<std::string>> take_machine_lines(MachineEntry& entry) {
    if (!entry.link) return fail(not_connected(entry));
    auto lines = entry.link->take_lines();
    if (!lines) {
        // A device that vanished ends a streamed job with the read's failure, whoever was reading.
        if (entry.link->is_lost()) end_job_for_read_failure(entry, lines.error());
        // Comes after the job has been given the read's failure, since closing the link ends a
        // streamed job too, without that reason.
        close_if_lost(entry, lines.error());
        return lines;
    }
    if (entry.owed_acknowledgements == 0) return lines;
    std::vector<std::string> own;
    std::vector<std::string> late;
    // Acknowledgements carry nothing that ties them to a command, so they are matched by order:
    // the oldest belong to the exchanges that gave up. With one owed, a batch of "ok", a status
    // report and "ok" puts the first "ok" in `late` and returns the other two lines.
    for (std::string& line : *lines) {
        if (entry.owed_acknowledgements > 0 && is_acknowledgement(line)) {
            --entry.owed_acknowledgements;
            late.push_back(std::move(line));
        } else {
            own.push_back(std::move(line));
        }
    }
    apply_grbl_replies(entry, late);
    return own;
}

// On failure the gathered lines are dropped, apart from those quoted in a timeout message. A
// status wait that fails leaves nothing owed, because a report is recognised by its kind and
// cannot pass for an acknowledgement.
Result<std::vector<std::string>> await_replies(MachineEntry& entry, ReplyWanted wanted) {
    std::vector<std::string> lines;
    const LineSource take = [&entry] { return take_machine_lines(entry); };
    if (auto waited = wait_for_grbl_reply(take, wanted, entry.reply_deadline, entry.poll_pause, lines);
        !waited) {
        // The exchange gave up; its acknowledgement, should it still come, is not the next one's.
        if (wanted == ReplyWanted::Acknowledgement && entry.link) ++entry.owed_acknowledgements;
        return fail(waited.error());
    }
    return lines;
}

Result<std::vector<std::string>> send_line_to_machine(MachineEntry& entry, std::string_view line) {
    if (!entry.link) return fail(not_connected(entry));
    // A failed write returns before any wait starts, so it adds nothing to the owed count.
    if (auto written = entry.link->write_line(line); !written) {
        close_if_lost(entry, written.error());
        return fail(written.error());
    }
    return await_replies(entry, ReplyWanted::Acknowledgement);
}

Status write_realtime_to_machine(MachineEntry& entry, std::uint8_t byte) {
    if (!entry.link) return fail(not_connected(entry));
    if (auto written = entry.link->write_realtime(byte); !written) {
        close_if_lost(entry, written.error());
        return written;
    }
    // A soft reset makes GRBL discard the lines it had buffered, so their acknowledgements will
    // not come. Keeping the count would take the "ok" away from later commands.
    if (byte == 0x18) entry.owed_acknowledgements = 0;
    return {};
}

Result<std::vector<std::string>> send_realtime_status_query(MachineEntry& entry) {
    if (auto written = write_realtime_to_machine(entry, '?'); !written) return fail(written.error());
    return await_replies(entry, ReplyWanted::StatusReport);
}

Result<std::vector<std::string>> query_fresh_status(MachineEntry& entry) {
    std::vector<std::string> lines;
    // Failures are held here instead of being returned at once, because lines read before a
    // failure may still have to reach the job below.
    Status result;
    if (!entry.link) {
        result = fail(not_connected(entry));
    } else if (auto written = write_realtime_to_machine(entry, '?'); !written) {
        result = written;
    } else {
        const LineSource take = [&entry] { return take_machine_lines(entry); };
        result = wait_for_grbl_reply(take, ReplyWanted::StatusReport, entry.reply_deadline, entry.poll_pause,
                                     lines);
    }
    // While waiting for the report, this query may have read acknowledgements that belong to the
    // streamed job. They are handed over before a failure is returned; otherwise the job would
    // miss replies that can't be read a second time.
    if (entry.job.state == JobState::Running || entry.job.state == JobState::Paused) {
        apply_job_replies(entry, lines);
    }
    if (!result) return fail(result.error());
    apply_grbl_replies(entry, lines);
    return lines;
}

Status fresh_status_guard(MachineEntry& entry, std::string_view action,
                          std::optional<std::string_view> extra_state) {
    if (auto fresh = query_fresh_status(entry); !fresh) {
        // Forgets the older report, so that an "Idle" from before the failed query cannot pass for
        // the present state.
        entry.status.reset();
        return fail(AppError::invalid_input(
            fmt::format("{} refused: the controller did not answer a fresh status query, so its state is "
                        "unknown ({}). No motion or laser command was sent.",
                        action, fresh.error().message())));
    }
    // With no stored status the text is empty, which is not "Idle". The comparison is exact: an
    // extra_state of "Alarm" accepts that state besides "Idle" and no other spelling of it.
    const std::string state = entry.status ? entry.status->state : std::string();
    if (state == "Idle" || (extra_state && state == *extra_state)) return {};
    return fail(AppError::invalid_input(
        fmt::format("{} refused: the machine reports {}. No motion or laser command was sent. Clear the "
                    "alarm, close the door or wake the controller first.",
                    action, state)));
}

Result<MachineSnapshot> refresh_machine_snapshot(MachineEntry& entry) {
    if (auto fresh = query_fresh_status(entry); !fresh) return fail(fresh.error());
    return snapshot_machine_entry(entry);
}

// Clears last_error as well, so a caller with a failure to record must do that afterwards.
// Connection state, port path, simulated flag and owed count are left for the caller to set.
void reset_machine_facts(MachineEntry& entry) {
    entry.firmware.reset();
    entry.banner.reset();
    entry.options.reset();
    entry.work_area.reset();
    entry.status.reset();
    entry.work_offset.reset();
    entry.last_error.reset();
    entry.settings.clear();
}

Result<MachineSnapshot> open_machine_link(MachineEntry& entry, const std::optional<std::string>& port_path,
                                          std::optional<std::uint32_t> baud) {
    // The old connection is taken down before the new one is tried, so a failed attempt leaves the
    // entry without a link instead of on the previous one.
    end_job_for_closed_link(entry);
    detach_link(entry);
    entry.owed_acknowledgements = 0;
    reset_machine_facts(entry);
    entry.port_path.reset();
    entry.conn_state = ConnState::Connecting;

    auto failed = [&entry](AppError error) -> Result<MachineSnapshot> {
        entry.conn_state = ConnState::Error;
        entry.last_error = error.message();
        return fail(std::move(error));
    };

    if (port_path) {
        // Checked before the opener is looked up or called, so nothing tries to open a port while
        // the switch is set. The simulator branch does not pass through this check.
        if (printer::hardware_disabled_by_env()) {
            return failed(AppError::hardware_verification_required(hardware_switch_text()));
        }
        if (!entry.serial_opener) {
            return failed(AppError::unsupported(
                "no serial opener is installed in this build, so this adapter has no way to open a port. "
                "Nothing was opened. (The integrator wires `machine::serial`'s gated opener in when "
                "constructing the machine registry.) Connect with no port path to use the Virtual ACMER."));
        }
        auto link = (*entry.serial_opener)(*port_path, baud.value_or(default_baud));
        if (!link) return failed(link.error());
        // The refused link is dropped before attach_link has run, so the entry never holds it.
        if ((*link)->is_simulation()) {
            link->reset();
            return failed(AppError::message(
                "internal error: opening a real serial port produced a link that DECLARES ITSELF A "
                "SIMULATION. Refusing to connect rather than present a simulated machine as the real one — "
                "nothing about it could be trusted as a machine reading."));
        }
        attach_link(entry, std::move(*link));
        entry.link_kind = LinkKind::Serial;
        entry.simulated = false;
        entry.port_path = *port_path;
    } else {
        attach_link(entry, std::make_shared<GrblSimLink>(entry.sim_clock));
        entry.link_kind = LinkKind::Simulator;
        entry.simulated = true;
    }
    entry.conn_state = ConnState::Connected;

    // The welcome line; every other line of the greeting is consumed here and not applied.
    const auto end = std::chrono::steady_clock::now() + entry.greeting_wait;
    for (;;) {
        // Reads the link directly: the owed count was zeroed above, so there are no late
        // acknowledgements to sort out, and a vanished device has to become a failed open here.
        auto lines = entry.link->take_lines();
        if (!lines) {
            // A controller that is merely quiet keeps its connection; a port that vanished does not.
            if (entry.link->is_lost()) {
                detach_link(entry);
                entry.port_path.reset();
                entry.simulated = false;
                return failed(lines.error());
            }
            break;
        }
        bool welcomed = false;
        for (const std::string& line : *lines) {
            if (parse_grbl_reply(line).kind == GrblReply::Kind::Banner) {
                entry.banner = std::string(trim_unicode_whitespace(line));
                welcomed = true;
                break;
            }
        }
        // Checked after a read, so a zero greeting wait still gives the controller one look.
        // Running out of time is not a failure: the entry stays CONNECTED without a banner.
        if (welcomed || std::chrono::steady_clock::now() >= end) break;
        if (lines->empty() && entry.poll_pause.count() != 0) std::this_thread::sleep_for(entry.poll_pause);
    }
    return snapshot_machine_entry(entry);
}

MachineSnapshot close_machine_link(MachineEntry& entry) {
    end_job_for_closed_link(entry);
    detach_link(entry);
    entry.owed_acknowledgements = 0;
    entry.conn_state = ConnState::Disconnected;
    entry.port_path.reset();
    entry.simulated = false;
    reset_machine_facts(entry);
    return snapshot_machine_entry(entry);
}

}  // namespace quorvex::machine
