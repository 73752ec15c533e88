/*
 * Turns stored probe runs into the fixed sentences a report quotes, each stating what the run
 * proves and what it does not. A recorded identity is first extracted and checked, then described;
 * the status sentence is built from plain values the caller has already pulled out of the run.
 */
#include "discovery/evidence_text.h"

#include <fmt/format.h>

namespace quorvex::discovery {

std::string evidence_date(std::string_view ran_at) {
    // "2026-08-23T10:00:00Z" has its first "T" at index 10 and gives "2026-08-23"; "2026-08-23
    // 10:00" has none and comes back whole.
    if (ran_at.find('T') == 10) return std::string(ran_at.substr(0, 10));
    return std::string(ran_at);
}

std::optional<RecordedIdentity> recorded_l800_identity(const ProbeEvidenceSummary& evidence) {
    if (!evidence.latest_identity) return std::nullopt;
    const auto& run = *evidence.latest_identity;
    // Only the latest run counts; an older matching one is not looked for. The comparison is
    // exact, so "l800" gives none.
    if (!run.device_id_raw || !run.mdl || *run.mdl != "L800") return std::nullopt;
    return RecordedIdentity{*run.device_id_raw, *run.mdl, evidence_date(run.ran_at), run.cmd};
}

std::string describe_device_id_evidence(const RecordedIdentity& identity) {
    // The fragment brings its own leading space, so leaving it out keeps the sentence spacing
    // right.
    const std::string cmd =
        identity.cmd ? fmt::format(" The board declares CMD:{}.", *identity.cmd) : std::string();
    return fmt::format(
        "Stored read-only probe evidence: GET_DEVICE_ID returned {} on {}, and MDL:{} matches the recorded "
        "identity for this unit.{} This verifies the USB identity and the printer-class control path ONLY — "
        "it is not evidence that the board accepts an ESC/P2 raster, that any channel carries white ink, or "
        "that anything moves.",
        identity.device_id, identity.date, identity.mdl, cmd);
}

std::string describe_st2_evidence(std::string_view date, std::size_t ink_slots,
                                  std::optional<std::string_view> printer_state) {
    const std::string state =
        printer_state ? fmt::format(", reporting printer state {}", *printer_state) : std::string();
    return fmt::format(
        "Stored read-only probe evidence: on {} the printer answered the D4 `st` query with a binary @BDC "
        "ST2 reply that parsed{} and carried {} per-slot ink record(s). This verifies the READ path (status "
        "query and reply) only; no print, motion or ink command has ever been sent.",
        date, state, ink_slots);
}

}  // namespace quorvex::discovery
