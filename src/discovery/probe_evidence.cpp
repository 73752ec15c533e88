/*
 * Converts probe runs between the in-memory record and the database row, stores them, and sums up
 * the newest ones. Writing does not fail towards the caller: a storage error goes to the activity
 * log. Reading is strict about text, names and JSON, where one bad cell fails the whole row, but
 * lenient about numbers, where a value out of range is dropped or read as zero. The summary
 * decodes a limited window of rows and picks the latest run of each kind from it.
 */
#include "discovery/probe_evidence.h"

#include <fmt/format.h>

#include "base/digest.h"
#include "base/json.h"
#include "base/utf8.h"

namespace quorvex::discovery {

namespace {

// An absent value stays absent, so the column is left null and no placeholder name is stored.
template <typename E>
std::optional<std::string> name_of(const std::optional<E>& v) {
    if (!v) return std::nullopt;
    return std::string(json::enum_name(*v));
}

// A null cell is a success holding no value, while a name the enum does not know is an error.
// Callers thus can tell "not recorded" from "unreadable".
template <typename E>
Result<std::optional<E>> enum_cell(const std::optional<std::string>& cell) {
    if (!cell) return std::optional<E>{};
    auto named = json::enum_from_name<E>(*cell);
    if (!named) return fail(AppError::serialization(named.error()));
    return std::optional<E>(*named);
}

// For std::uint8_t, 255 is kept, while 256 and -1 come back empty. U must be narrower than 64 bits
// unsigned, because its maximum has to fit in std::int64_t for the comparison to work.
template <typename U>
std::optional<U> in_range(const std::optional<std::int64_t>& cell) {
    if (!cell || *cell < 0 || *cell > static_cast<std::int64_t>(std::numeric_limits<U>::max()))
        return std::nullopt;
    return static_cast<U>(*cell);
}

// The column is signed and the record is not; without the check a cell of -1 would turn into a
// huge count.
std::uint64_t byte_count(std::int64_t cell) {
    return cell < 0 ? 0 : static_cast<std::uint64_t>(cell);
}

// A JSON array of entry objects, each with its six members once and a direction of TX or RX.
Result<std::vector<printer::TranscriptEntry>> transcript_cell(const std::string& text) {
    // The text is parsed twice: first as a plain tree, to check that it is an array of objects and
    // name the wrong type in the error, then into the typed entries.
    auto node = json::parse_node(text);
    if (!node) return fail(AppError::serialization(node.error()));
    if (!node->is_array()) {
        return fail(AppError::serialization(
            fmt::format("invalid type: {}, expected a sequence of TranscriptEntry", node->unexpected())));
    }
    for (std::size_t i = 0; i < node->array_size(); ++i) {
        const json::Node entry = node->element(i);
        if (entry.kind != json::Node::Kind::Object) {
            return fail(AppError::serialization(
                fmt::format("invalid type: {}, expected struct TranscriptEntry", entry.unexpected())));
        }
    }
    auto entries = json::from_text<std::vector<printer::TranscriptEntry>>(text);
    if (!entries) return fail(AppError::serialization(entries.error()));
    // The direction is plain text in the entry type, so the typed parse accepts any string and the
    // two permitted values are checked here. The match is exact, so "tx" is refused.
    for (const auto& e : *entries) {
        if (e.direction != "TX" && e.direction != "RX") {
            return fail(AppError::serialization(
                fmt::format("unknown variant `{}`, expected `TX` or `RX`", e.direction)));
        }
    }
    return std::move(*entries);
}

// Checks the required texts first, then the optional ones that are present, and reports the first
// bad column by name. A new text column has to be added to the table to be covered.
Status check_utf8(const db::ProbeRunRow& row) {
    const std::pair<const char*, const std::optional<std::string>*> optional_texts[] = {
        {"device_id_raw", &row.device_id_raw},
        {"mdl", &row.mdl},
        {"cmd", &row.cmd},
        {"enter_validation", &row.enter_validation},
        {"printer_state", &row.printer_state},
        {"status_json", &row.status_json},
        {"transcript_json", &row.transcript_json},
        {"failure", &row.failure}};
    auto bad = [](const char* column) {
        return fail(
            AppError::database(fmt::format("probe_runs.{} holds text that is not valid UTF-8", column)));
    };
    if (!is_valid_utf8(row.id)) return bad("id");
    if (!is_valid_utf8(row.ran_at)) return bad("ran_at");
    for (const auto& [column, cell] : optional_texts) {
        if (*cell && !is_valid_utf8(**cell)) return bad(column);
    }
    return {};
}

}  // namespace

// Only the id is set; the time, outcome and evidence are for the caller to fill in.
ProbeRunRecord new_probe_run_record() {
    ProbeRunRecord record;
    record.id = new_uuid_v4();
    return record;
}

db::ProbeRunRow probe_run_row(const ProbeRunRecord& r) {
    db::ProbeRunRow row;
    row.id = r.id;
    row.ran_at = r.ran_at;
    row.succeeded = r.succeeded ? 1 : 0;
    row.device_id_raw = r.device_id_raw;
    row.mdl = r.mdl;
    row.cmd = r.cmd;
    row.enter_validation = name_of(r.enter_validation);
    // One generic lambda serves both the 8-bit and the 16-bit fields; an empty field stays null
    // and does not become 0.
    auto widen = [](const auto& v) { return v ? std::optional<std::int64_t>(*v) : std::nullopt; };
    row.ctrl_socket_id = widen(r.ctrl_socket_id);
    row.granted_send_packet = widen(r.granted_send_packet);
    row.granted_recv_packet = widen(r.granted_recv_packet);
    row.granted_credit = widen(r.granted_credit);
    row.granted_send_credit = widen(r.granted_send_credit);
    row.printer_state = name_of(r.printer_state);
    if (r.status) row.status_json = protocol::probe_status_to_json(*r.status);
    // An empty transcript is stored as null and not as "[]". Decoding a null cell leaves the
    // transcript empty, so the round trip agrees.
    if (!r.transcript.empty()) row.transcript_json = json::to_text(r.transcript);
    row.tx_bytes = static_cast<std::int64_t>(r.tx_bytes);
    row.rx_bytes = static_cast<std::int64_t>(r.rx_bytes);
    row.failure = r.failure;
    return row;
}

// Returns nothing, so the caller is not told of a failed insert; the activity log is the only
// trace it leaves here.
void persist_probe_run(db::Database& db, state::ActivityLog& activity_log, const ProbeRunRecord& record) {
    const db::ProbeRunRow row = probe_run_row(record);
    if (auto stored = db::insert_probe_run(db, row); !stored) {
        state::push_activity_log(activity_log,
                                 "failed to persist probe evidence: " + stored.error().message());
    }
}

// Text is checked before any name or JSON is decoded, so bad bytes are reported with their column.
// The first error ends the decoding and no partial record is returned.
Result<ProbeRunRecord> decode_probe_run(const db::ProbeRunRow& row) {
    if (auto ok = check_utf8(row); !ok) return fail(ok.error());
    ProbeRunRecord r;
    r.id = row.id;
    r.ran_at = row.ran_at;
    // Any non-zero cell reads as true, although writing only uses 1 and 0.
    r.succeeded = row.succeeded != 0;
    r.device_id_raw = row.device_id_raw;
    r.mdl = row.mdl;
    r.cmd = row.cmd;
    auto enter = enum_cell<printer::EnterValidation>(row.enter_validation);
    if (!enter) return fail(enter.error());
    r.enter_validation = *enter;
    r.ctrl_socket_id = in_range<std::uint8_t>(row.ctrl_socket_id);
    r.granted_send_packet = in_range<std::uint16_t>(row.granted_send_packet);
    r.granted_recv_packet = in_range<std::uint16_t>(row.granted_recv_packet);
    r.granted_credit = in_range<std::uint16_t>(row.granted_credit);
    r.granted_send_credit = in_range<std::uint16_t>(row.granted_send_credit);
    auto state = enum_cell<protocol::St2PrinterState>(row.printer_state);
    if (!state) return fail(state.error());
    r.printer_state = *state;
    if (row.status_json) {
        auto status = protocol::probe_status_from_json(*row.status_json);
        if (!status) return fail(status.error());
        r.status = std::move(*status);
    }
    if (row.transcript_json) {
        auto transcript = transcript_cell(*row.transcript_json);
        if (!transcript) return fail(transcript.error());
        r.transcript = std::move(*transcript);
    }
    r.tx_bytes = byte_count(row.tx_bytes);
    r.rx_bytes = byte_count(row.rx_bytes);
    r.failure = row.failure;
    return r;
}

// A single row that cannot be decoded fails the whole load, so a summary never silently skips a
// run.
Result<ProbeEvidenceSummary> load_probe_evidence(db::Database& db) {
    std::vector<ProbeRunRecord> records;
    {
        // Scoped to this block: the rows are read and decoded while it is held, and the summary is
        // built after it is gone.
        auto conn = db.lock();
        auto rows = db::newest_probe_runs_on(*conn, EVIDENCE_WINDOW);
        if (!rows) return fail(rows.error());
        records.reserve(rows->size());
        for (const auto& row : *rows) {
            auto record = decode_probe_run(row);
            if (!record) return fail(record.error());
            records.push_back(std::move(*record));
        }
    }
    ProbeEvidenceSummary summary;
    // Newest first already; a later record replaces only with a strictly greater ran_at.
    auto offer = [](std::optional<ProbeRunRecord>& held, const ProbeRunRecord& r) {
        // The times are compared as text, which follows time order only when they share one format
        // and offset. On equal times the record offered first stays.
        if (!held || r.ran_at > held->ran_at) held = r;
    };
    // The three slots are filled independently. If the newest run failed before reading an
    // identity, it is still the latest run, while the latest identity comes from an older one.
    for (const auto& r : records) {
        offer(summary.latest, r);
        if (r.device_id_raw) offer(summary.latest_identity, r);
        if (r.status && std::holds_alternative<protocol::ProbeStatusSt2>(*r.status))
            offer(summary.latest_st2, r);
    }
    // Counts the runs in the window, not all those stored.
    summary.runs_examined = static_cast<std::uint32_t>(records.size());
    return summary;
}

}  // namespace quorvex::discovery
