/*
 * Turns the lines a printer sends into the latest readings of one session and spaces out the
 * queries that keep them fresh. `open_printer3d_session` writes the first M115; after that each
 * `printer3d_link_step` drains the link, passes every line to `take_reply`, applies the silence
 * rule and may send one query through `rotation_query`. A failed read, a failed write or silence
 * ends in `mark_printer3d_link_lost`, which drops the link but leaves the readings in place. No
 * function here takes a mutex or reads a clock: the caller supplies `now` and must have the
 * session to itself.
 */
#include "printer3d/session.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "machine/serial.h"

namespace quorvex::printer3d {
namespace {

using namespace std::chrono_literals;
namespace marlin = protocol::marlin;

constexpr auto silence_limit = 10s;
constexpr auto query_spacing = 1s;
constexpr auto auto_report_window = 3s;
constexpr auto firmware_retry = 5s;
constexpr std::string_view rotation[] = {"M105", "M114", "M27"};
constexpr std::string_view restart_note = "the printer sent `start`: it restarted during this session";

// now − then, or zero when `then` is later.
std::chrono::nanoseconds session_since(Instant then, Instant now) {
    // Clamping matters because `age_ms` casts to unsigned: a negative difference would come out as
    // an enormous age.
    return now > then ? now - then : std::chrono::nanoseconds::zero();
}

std::uint64_t age_ms(Instant then, Instant now) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(session_since(then, now)).count());
}

// A repeated name replaces its old entry and moves to the end, so names stay unique. Once 256 are
// stored, a known name can still be updated, while a 257th new one is dropped and logged once per
// session.
void store_capability(Printer3dSession& session, const marlin::Capability& cap) {
    auto& list = session.capabilities;
    const auto known =
        std::find_if(list.begin(), list.end(), [&](const CapabilityEntry& e) { return e.name == cap.name; });
    if (known == list.end() && list.size() >= max_capabilities) {
        if (!session.capabilities_full_warned) {
            session.capabilities_full_warned = true;
            log::get("machine::printer3d")
                ->warn("3D printer on {} reported more than {} capabilities; further new names are ignored",
                       session.port_path, max_capabilities);
        }
        return;
    }
    std::erase_if(list, [&](const CapabilityEntry& e) { return e.name == cap.name; });
    list.push_back({cap.name, cap.enabled, cap.raw});
}

// Position and SD lines are tried first and return at once, so they never touch `awaiting_ok`;
// their `ok` is counted when it arrives on a line of its own. A line that fits no case changes no
// reading.
void take_reply(Printer3dSession& session, const std::string& line, Instant now) {
    if (auto position = protocol::parse_position_report(line)) {
        session.position = std::move(*position);
        session.position_at = now;
        return;
    }
    if (auto sd = protocol::parse_sd_progress(line)) {
        session.sd = std::move(*sd);
        session.sd_at = now;
        return;
    }
    auto reply = protocol::parse_marlin_reply_line(line);
    if (auto* ok = std::get_if<marlin::Ok>(&reply)) {
        // The count is unsigned, so an `ok` that no query is waiting for must not take it below
        // zero.
        if (session.awaiting_ok > 0) --session.awaiting_ok;
        // An `ok` without heaters keeps the previous temperatures and their instant. Temperatures
        // carried by an `ok` answer a query, so they leave `auto_report_at` alone.
        if (ok->temperatures && !ok->temperatures->heaters.empty()) {
            session.temperatures = std::move(*ok->temperatures);
            session.temperatures_at = now;
        }
    } else if (auto* temps = std::get_if<marlin::Temperatures>(&reply)) {
        session.temperatures = std::move(temps->report);
        session.temperatures_at = now;
        // Temperatures without an `ok` count as the printer reporting by itself, which lets
        // `rotation_query` leave out M105 for the next 3 s.
        session.auto_report_at = now;
    } else if (auto* firmware = std::get_if<marlin::Firmware>(&reply)) {
        session.firmware = std::move(firmware->info);
    } else if (auto* cap = std::get_if<marlin::Capability>(&reply)) {
        store_capability(session, *cap);
    } else if (auto* error = std::get_if<marlin::Error>(&reply)) {
        session.last_error = error->raw;
    } else if (auto* echo = std::get_if<marlin::Echo>(&reply)) {
        // Other echo lines are ignored. The match disregards ASCII case, and the whole trimmed
        // line is kept, not just the echoed text.
        if (ascii_lower(echo->text).find("unknown command") != std::string::npos) {
            session.last_error = std::string(trim_unicode_whitespace(line));
        }
    } else if (std::holds_alternative<marlin::Start>(reply)) {
        // Queries pending before the restart will not get their `ok`, so the count starts over.
        // Older readings stay until new ones replace them.
        session.awaiting_ok = 0;
        session.last_error = std::string(restart_note);
        session.firmware_asked_again = true;
    }
}

// Sends at most one query per call. Without automatic reports the turns go M105, M114, M27. With
// them, turn 0 picks M105, swaps it for M114 and moves on to turn 2, which is M27, so M114 and M27
// alternate and M114 is not sent twice in a row.
void rotation_query(Printer3dSession& session, Instant now) {
    // The M115 sent on opening does not set `last_query_at`, so the first step may query at once.
    // A `now` earlier than the last query counts as too soon.
    if (session.last_query_at &&
        (now < *session.last_query_at || now - *session.last_query_at < query_spacing)) {
        return;
    }
    std::string_view query;
    const bool firmware_due =
        session.firmware_asked_again ||
        (!session.firmware && session_since(session.firmware_asked_at, now) >= firmware_retry);
    // M115 uses up the slot without advancing `query_turn`, so the rotation resumes where it
    // stopped.
    if (firmware_due) {
        query = "M115";
        session.firmware_asked_again = false;
        session.firmware_asked_at = now;
    } else {
        query = rotation[session.query_turn % 3];
        ++session.query_turn;
        const bool auto_reports =
            session.auto_report_at &&
            (now < *session.auto_report_at || now - *session.auto_report_at < auto_report_window);
        if (query == "M105" && auto_reports) {
            query = "M114";
            ++session.query_turn;
        }
    }
    session.last_query_at = now;
    (void)send_marlin_status_query(session, query);  // a write failure has marked the session lost
}

Result<std::vector<std::string>> take_received(machine::MachineLink& link) {
    if (auto* serial = dynamic_cast<machine::SerialLink*>(&link)) return serial->take_ready_lines();
    return link.take_lines();
}

std::optional<std::string> field_value(const protocol::FirmwareInfo& info, std::string_view key) {
    for (const auto& [k, v] : info.fields) {
        if (k == key) return v;
    }
    return std::nullopt;
}

// Accepts only digits after trimming, with one optional leading plus: "+2" gives 2, while "", "-1"
// and "1.5" give nothing.
std::optional<std::uint32_t> extruder_count(const std::string& text) {
    std::string_view t = trim_unicode_whitespace(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps `value` within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow. 4294967295 passes and 4294967296 is refused.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The whitelist is checked before the link, so a forbidden query is refused as such even on a
// closed session. `awaiting_ok` rises only after a successful write, and `take_reply` lowers it
// again.
Status send_marlin_status_query(Printer3dSession& session, std::string_view query) {
    if (!protocol::is_marlin_status_query(query)) {
        return fail(AppError::invalid_input(
            fmt::format("refused {}: the 3D printer status link only sends M115, M105, M114, M27, M119 "
                        "exactly as written; it cannot move, heat or print. Nothing was sent.",
                        machine::quote_command_line(query))));
    }
    if (!session.link) return fail(AppError::message("the printer link is closed"));
    if (auto sent = session.link->write_marlin_line(query); !sent) {
        const std::string reason = sent.error().message();
        mark_printer3d_link_lost(session, reason);
        return fail(AppError::message(reason));
    }
    ++session.awaiting_ok;
    return {};
}

// Takes ownership of `link`; a null one fails as closed. Success means M115 was written, not that
// a printer answered, so `firmware` is still empty.
Result<Printer3dSession> open_printer3d_session(std::unique_ptr<machine::MachineLink> link,
                                                std::string port_path, Instant now, bool allows_control) {
    Printer3dSession session;
    session.link = std::move(link);
    session.port_path = std::move(port_path);
    session.allows_control = allows_control;
    session.opened_at = now;
    // The 5 s retry of M115 counts from here, as this first request goes out below.
    session.firmware_asked_at = now;
    if (auto sent = send_marlin_status_query(session, "M115"); !sent) {
        session.link.reset();
        return fail(sent.error());
    }
    return session;
}

void mark_printer3d_link_lost(Printer3dSession& session, std::string reason) {
    // The first loss wins: a later call finds no link and cannot overwrite the recorded reason.
    if (!session.link) return;
    session.link.reset();
    log::get("machine::printer3d")->warn("3D printer link on {} lost: {}", session.port_path, reason);
    session.lost_reason = std::move(reason);
}

std::vector<std::string> printer3d_link_step(Printer3dSession& session, Instant now) {
    if (!session.link) return {};
    auto taken = take_received(*session.link);
    if (!taken) {
        mark_printer3d_link_lost(session, taken.error().message());
        return {};
    }
    std::vector<std::string> lines = std::move(*taken);
    for (const auto& line : lines) {
        // Any line proves the printer is alive, even one that `take_reply` does not recognise.
        session.last_line_at = now;
        take_reply(session, line, now);
    }
    // A control session keeps its port through silence: the printer may be busy and hot, and
    // only its link can still carry M112.
    const Instant reference = session.last_line_at.value_or(session.opened_at);
    // A printer that never speaks is measured from `opened_at`, so it is lost 10 s after opening.
    // Lines taken in this step have just set `last_line_at` to `now`, so only a step that received
    // nothing can trip the limit.
    if (!session.allows_control && session_since(reference, now) >= silence_limit) {
        mark_printer3d_link_lost(
            session, fmt::format("the printer sent nothing for {} s; the port was closed",
                                 std::chrono::duration_cast<std::chrono::seconds>(silence_limit).count()));
        return lines;
    }
    if (session.auto_query) rotation_query(session, now);
    return lines;
}

// Copies the readings and their instants but leaves every age unset; `Printer3dLinkView::at` fills
// those in. The state is CONNECTED or LOST, as DISCONNECTED stands for having no session.
Printer3dLinkView printer3d_link_view(const Printer3dSession& session) {
    Printer3dLinkView view;
    Printer3dLinkSnapshot& s = view.snapshot;
    s.state = session.link ? Printer3dLinkState::CONNECTED : Printer3dLinkState::LOST;
    s.port_path = session.port_path;
    s.lost_reason = session.lost_reason;
    if (session.firmware) {
        s.firmware_name = field_value(*session.firmware, "FIRMWARE_NAME");
        s.machine_type = field_value(*session.firmware, "MACHINE_TYPE");
        if (const auto count = field_value(*session.firmware, "EXTRUDER_COUNT"))
            s.extruder_count = extruder_count(*count);
        s.firmware_raw = session.firmware->raw;
    }
    for (const auto& cap : session.capabilities) s.capabilities.push_back({cap.name, cap.enabled});
    if (session.temperatures) {
        const auto& heaters = session.temperatures->heaters;
        // Returns the first heater of the kind; `index_zero` narrows that to index 0.
        const auto find = [&](protocol::HeaterKind kind, bool index_zero) -> std::optional<HeaterSnapshot> {
            for (const auto& h : heaters) {
                if (h.kind == kind && (!index_zero || h.index == 0))
                    return HeaterSnapshot{h.actual, h.target};
            }
            return std::nullopt;
        };
        s.hotend = find(protocol::HeaterKind::ACTIVE_HOTEND, false);
        // The numbered hotend is only a fallback for reports that name no active one.
        if (!s.hotend) s.hotend = find(protocol::HeaterKind::NUMBERED_HOTEND, true);
        s.bed = find(protocol::HeaterKind::BED, false);
        view.instants.temperatures_at = session.temperatures_at;
    }
    if (session.position) {
        const auto& p = *session.position;
        s.position = PositionSnapshot{p.x, p.y, p.z, p.e, p.raw};
        view.instants.position_at = session.position_at;
    }
    if (session.sd) {
        if (const auto* printing = std::get_if<protocol::SdPrinting>(&*session.sd)) {
            s.sd = SdPrintingSnapshot{printing->done, printing->total, printing->raw};
        } else {
            // Relies on `SdProgress` having just these two alternatives; with a third, `std::get`
            // would throw.
            s.sd = SdNotPrintingSnapshot{std::get<protocol::SdNotPrinting>(*session.sd).raw};
        }
        view.instants.sd_at = session.sd_at;
    }
    view.instants.last_line_at = session.last_line_at;
    s.last_error = session.last_error;
    return view;
}

void set_printer3d_ages(Printer3dLinkSnapshot& s, const Printer3dLinkInstants& instants, Instant now) {
    if (instants.temperatures_at) s.temperature_age_ms = age_ms(*instants.temperatures_at, now);
    if (instants.position_at) s.position_age_ms = age_ms(*instants.position_at, now);
    if (instants.sd_at) s.sd_age_ms = age_ms(*instants.sd_at, now);
    if (instants.last_line_at) s.last_line_age_ms = age_ms(*instants.last_line_at, now);
}

// Works on a copy, so one stored view can be read many times while its ages keep growing.
// Temperatures taken at 2.0 s and read at 3.5 s show an age of 1500 ms.
Printer3dLinkSnapshot Printer3dLinkView::at(Instant now) const {
    Printer3dLinkSnapshot s = snapshot;
    set_printer3d_ages(s, instants, now);
    return s;
}

Printer3dLinkSnapshot printer3d_link_snapshot_at(const Printer3dSession& session, Instant now) {
    return printer3d_link_view(session).at(now);
}

}  // namespace quorvex::printer3d
