/*
 * Asks machines on serial ports to identify themselves and groups what was sent and received into
 * exchanges. The Marlin path wraps the caller's link in a RecordingLink, runs the 3D-printer
 * status session over it, and reads the shared Recording once the port is closed. The GRBL path
 * works on entries the caller holds locked: it first looks for a connection already open on the
 * port, and otherwise borrows a disconnected entry, queries it and closes it again. Both GRBL
 * branches go through query_grbl_identity, which stops after the status query unless the machine
 * reports Idle.
 */
#include "catalog/serial_probes.h"

#include <fmt/format.h>

#include "machine/adapter.h"
#include "machine/grbl.h"
#include "machine/serial.h"
#include "machine/service.h"
#include "printer3d/session.h"

namespace quorvex::catalog {

Status RecordingLink::write_line(std::string_view line) {
    auto written = inner_->write_line(line);
    // Recorded after the write, so a line that failed to go out never appears as a question the
    // device left unanswered.
    if (written) recording_->add(true, std::string(line));
    return written;
}

Status RecordingLink::write_marlin_line(std::string_view line) {
    auto written = inner_->write_marlin_line(line);
    if (written) recording_->add(true, std::string(line));
    return written;
}

Status RecordingLink::write_realtime(std::uint8_t) {
    return fail(AppError::invalid_input("identification sends no real-time bytes"));
}

Result<std::vector<std::string>> RecordingLink::take_lines() {
    // The status session reads a bare serial link without waiting (its steps are paced by the
    // probe's sleeps); a waiting read here would stretch every quiet step by the port's read
    // timeout, so the wrapped serial link is read the way the session would read it.
    auto* serial = dynamic_cast<machine::SerialLink*>(inner_.get());
    // The cast gives null for a link that is not a SerialLink, such as a simulated one, and that
    // link is read through its ordinary take_lines.
    auto lines = serial ? serial->take_ready_lines() : inner_->take_lines();
    if (lines) {
        for (const auto& line : *lines) recording_->add(false, line);
    }
    return lines;
}

std::string RecordingLink::describe() const {
    return inner_->is_simulation() ? "SIMULATION: simulated GRBL link" : "GRBL link";
}

std::vector<profile_catalog::Exchange> exchanges_from_recording(const std::vector<RecordedLine>& recording) {
    std::vector<profile_catalog::Exchange> out;
    for (const RecordedLine& line : recording) {
        if (line.sent) {
            // Opens an exchange that later received lines fill: sent "M115", received "a", "b",
            // sent "M105" gives {"M115", {"a", "b"}} and {"M105", {}}.
            out.push_back({line.text, {}});
        } else {
            // Without this placeholder, back() below would be called on an empty vector when the
            // device speaks first.
            if (out.empty()) out.push_back({"(unsolicited)", {}});
            out.back().reply.push_back(line.text);
        }
    }
    return out;
}

profile_catalog::transport::Serial build_serial_transport(const machine::SerialDeviceInfo& port) {
    const auto hex = [](const std::optional<std::uint16_t>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        // Padded to four digits, so 0x403 becomes "0403"; an id the port does not list stays
        // absent instead of turning into "0000".
        return fmt::format("{:04x}", *id);
    };
    return {port.path, hex(port.vendor_id), hex(port.product_id), port.usb_product_name};
}

std::vector<profile_catalog::Exchange> prepend_connect_banner(
    const std::optional<std::string>& banner, std::vector<profile_catalog::Exchange> queries) {
    if (banner) queries.insert(queries.begin(), {"(on connect)", {*banner}});
    return queries;
}

std::string stopped_early_note(std::string_view reason) {
    return fmt::format("The link stopped early: {}", reason);
}

Result<MarlinProbe> probe_marlin_port(std::unique_ptr<machine::MachineLink> link,
                                      const std::string& port_path, printer3d::Printer3dClock& clock) {
    // Shared because the link, and with it the recorder, moves into the session, while the lines
    // are still needed here after that link is destroyed.
    auto recording = std::make_shared<Recording>();
    const printer3d::Instant t0 = clock.now();
    auto session = printer3d::open_printer3d_session(
        std::make_unique<RecordingLink>(std::move(link), recording), port_path, t0, false);
    if (!session) return fail(session.error());
    // The session's time moves by the fixed step, not by the clock, so it sees at most 35 steps
    // however long each one took.
    printer3d::Instant t = t0;
    // The last pass starts at t0 + 3.4 s and steps the session at t0 + 3.5 s, which makes 35
    // steps. The link is tested again before each sleep, so a session that dropped it ends the
    // probe early.
    while (session->link && t - t0 < marlin_probe_length) {
        clock.sleep_for(marlin_probe_step);
        t += marlin_probe_step;
        printer3d::printer3d_link_step(*session, t);
    }
    MarlinProbe probe;
    probe.lost_reason = printer3d::printer3d_link_snapshot_at(*session, t).lost_reason;
    session->link.reset();  // closes the port
    // Read after the link is gone, so the recording can gain no more lines from it. A probe that
    // lost its link still returns the exchanges gathered until then, next to lost_reason.
    probe.exchanges = exchanges_from_recording(recording->lines());
    return probe;
}

bool same_serial_port(const std::vector<machine::SerialDeviceInfo>& ports, std::string_view a,
                      std::string_view b) {
    // Equal names match even when the port is not in the list; two different names match only if
    // both are found there and resolve to the same path.
    if (a == b) return true;
    const auto first = machine::find_serial_device(ports, a);
    const auto second = machine::find_serial_device(ports, b);
    return first && second && first->path == second->path;
}

std::string join_sent_requests(const std::vector<profile_catalog::Exchange>& exchanges) {
    std::string out;
    for (const auto& e : exchanges) out += (out.empty() ? "" : ",") + e.sent;
    return out;
}

Result<GrblIdentity> query_grbl_identity(machine::MachineEntry& entry) {
    // Checked before anything is written, so a running or paused job does not even get the status
    // query.
    if (entry.job.state == machine::JobState::Running || entry.job.state == machine::JobState::Paused) {
        return fail(AppError::invalid_input(
            "A laser job is running on this connection. Finish or stop the laser job first, then identify."));
    }
    auto status = machine::send_realtime_status_query(entry);
    if (!status) return fail(status.error());
    // Must come before the state is read below: that check looks at entry.status, which these
    // replies are applied to.
    machine::apply_grbl_replies(entry, *status);
    // An entry that still has no status yields an empty state, which is not "Idle" and is
    // therefore refused as well.
    const std::string state = entry.status ? entry.status->state : std::string();
    if (state != "Idle") {
        return fail(
            AppError::invalid_input(fmt::format("The laser reports \"{}\", not Idle. Finish or stop the "
                                                "laser job (or clear the alarm) first, then identify.",
                                                state)));
    }
    auto info = machine::send_line_to_machine(entry, "$I");
    if (!info) return fail(info.error());
    machine::apply_grbl_replies(entry, *info);
    // The replies can be moved out here because both sets have already been applied to the entry.
    return GrblIdentity{entry.banner, {{"?", std::move(*status)}, {"$I", std::move(*info)}}};
}

namespace {

void log_event(printer::TransportLog& log, const std::optional<machine::MachineSnapshot>& snapshot,
               const std::string& operation, const Status& outcome) {
    machine::record_machine_transport_event(log, snapshot, operation, printer::CommandClass::ReadOnly, "NONE",
                                            0, outcome ? "OK" : "ERROR: " + outcome.error().message());
}

template <typename T>
Status status_of(const Result<T>& r) {
    // Drops the value and keeps the success or the error, so results of different types can go
    // through the same log_event.
    if (r) return {};
    return fail(r.error());
}

std::string debug_option(const std::optional<std::string>& text) {
    return text ? fmt::format("Some(\"{}\")", *text) : "None";
}

}  // namespace

Result<GrblProbe> probe_grbl_machine(std::vector<std::pair<std::string, machine::MachineEntry*>> entries,
                                     const std::vector<machine::SerialDeviceInfo>& ports,
                                     const std::string& path, printer::TransportLog& log) {
    // The whole list is searched for a connection on this port before any disconnected entry is
    // considered, so the order of entries cannot cause a second connection to a port that is
    // already in use here.
    for (auto& [id, entry] : entries) {
        const auto snap = machine::snapshot_machine_entry(*entry);
        if (snap.conn_state != machine::ConnState::Connected || !snap.port_path ||
            !same_serial_port(ports, *snap.port_path, path)) {
            continue;
        }
        auto identity = query_grbl_identity(*entry);
        // Taken after the query, so the logged event carries the state the replies left behind.
        const auto after = machine::snapshot_machine_entry(*entry);
        // Logged before the error check, so a refused or failed query leaves an event too.
        log_event(log, after,
                  fmt::format("identify_device machine={} port={} sent=?,$I (existing connection)", id, path),
                  status_of(identity));
        if (!identity) return fail(identity.error());
        return GrblProbe{std::move(*identity), after.is_simulation};
    }

    const auto chosen = std::ranges::find_if(entries, [](const auto& e) {
        return machine::snapshot_machine_entry(*e.second).conn_state == machine::ConnState::Disconnected;
    });
    if (chosen == entries.end()) {
        return fail(
            AppError::invalid_input("Every laser connection is busy. Disconnect one, then identify."));
    }
    const std::string& id = chosen->first;
    machine::MachineEntry& entry = *chosen->second;
    // Saved before the open attempt and put back after the close, so that this borrowed connection
    // does not change the error text the entry held before.
    const std::optional<std::string> last_error = entry.last_error;

    auto opened = machine::open_machine_link(entry, path, std::nullopt);
    log_event(log, opened ? std::optional(*opened) : std::nullopt,
              fmt::format("identify_device connect machine={} port={}", id, path), status_of(opened));
    // Placeholder that is never returned: both branches below replace it once the link is open,
    // and when the open failed its own error is returned first.
    Result<GrblIdentity> identity = fail(AppError::message(""));
    if (opened) {
        // The opened link has to lead to the requested port, otherwise the answers would be
        // credited to the wrong device. A by-id name and its node pass as the same port.
        if (!opened->port_path || !same_serial_port(ports, *opened->port_path, path)) {
            identity =
                fail(AppError::message(fmt::format("The connection opened {}, not {}. Nothing was queried.",
                                                   debug_option(opened->port_path), path)));
        } else {
            identity = query_grbl_identity(entry);
            log_event(log, machine::snapshot_machine_entry(entry),
                      fmt::format("identify_device machine={} port={} sent=?,$I", id, path),
                      status_of(identity));
        }
    }
    // Read while the link is still open, since the close below may change what the entry reports.
    const bool simulated = machine::snapshot_machine_entry(entry).is_simulation;
    // Reached after a failed open, a wrong port and a failed query alike; the errors are returned
    // only after the entry has been closed and its last error restored.
    const auto closed = machine::close_machine_link(entry);
    entry.last_error = last_error;
    log_event(log, closed, fmt::format("identify_device disconnect machine={}", id), {});
    if (!opened) return fail(opened.error());
    if (!identity) return fail(identity.error());
    return GrblProbe{std::move(*identity), simulated};
}

}  // namespace quorvex::catalog
