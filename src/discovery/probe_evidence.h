#pragma once
// Stored probe runs: the record of one read-only probe of the USB printer, how it is written as a
// probe_runs row, and the summary of the newest rows read back. Readers look only at the newest
// EVIDENCE_WINDOW rows; an older run is no longer seen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "db/probe_repo.h"
#include "printer/probe_session.h"
#include "protocol/probe_status.h"
#include "state/app_ctx.h"

namespace quorvex::discovery {

inline constexpr std::uint32_t EVIDENCE_WINDOW = 200;

struct ProbeRunRecord {
    std::string id;
    std::string ran_at;
    bool succeeded = false;
    std::optional<std::string> device_id_raw;
    std::optional<std::string> mdl;
    std::optional<std::string> cmd;
    std::optional<printer::EnterValidation> enter_validation;
    std::optional<std::uint8_t> ctrl_socket_id;
    std::optional<std::uint16_t> granted_send_packet;
    std::optional<std::uint16_t> granted_recv_packet;
    std::optional<std::uint16_t> granted_credit;
    std::optional<std::uint16_t> granted_send_credit;
    std::optional<protocol::St2PrinterState> printer_state;
    std::optional<protocol::ProbeStatusParse> status;
    std::vector<printer::TranscriptEntry> transcript;
    std::uint64_t tx_bytes = 0;
    std::uint64_t rx_bytes = 0;
    std::optional<std::string> failure;
    bool operator==(const ProbeRunRecord&) const = default;
};

struct ProbeEvidenceSummary {
    std::optional<ProbeRunRecord> latest;
    std::optional<ProbeRunRecord> latest_identity;
    std::optional<ProbeRunRecord> latest_st2;
    std::uint32_t runs_examined = 0;
};

// A new record: a random id, ran_at left for the writer's caller to set.
ProbeRunRecord new_probe_run_record();

// The row's cells: enumerations by name, status and a non-empty transcript as compact JSON, an
// empty transcript as NULL.
db::ProbeRunRow probe_run_row(const ProbeRunRecord& record);

// Appends the run. Never fails to its caller: a failure to store leaves one activity-log line
// "failed to persist probe evidence: <error>" and no row. Takes the database lock itself.
void persist_probe_run(db::Database& db, state::ActivityLog& activity_log, const ProbeRunRecord& record);

// The row read back. An enter_validation or printer_state that is no name, or a status or
// transcript cell that does not read, is the Serialization error; integers out of their range
// read as absent and negative byte counts as 0.
Result<ProbeRunRecord> decode_probe_run(const db::ProbeRunRow& row);

// The newest run, the newest with a device id and the newest with an ST2 status among the newest
// EVIDENCE_WINDOW rows. One undecodable row fails the whole read. Takes the database lock itself.
Result<ProbeEvidenceSummary> load_probe_evidence(db::Database& db);

}  // namespace quorvex::discovery

namespace quorvex::json {

template <>
struct RecordTraits<discovery::ProbeRunRecord> {
    using T = discovery::ProbeRunRecord;
    static constexpr std::string_view name = "ProbeRunRecord";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("ranAt", &T::ran_at), field("succeeded", &T::succeeded),
        field("deviceIdRaw", &T::device_id_raw), field("mdl", &T::mdl), field("cmd", &T::cmd),
        field("enterValidation", &T::enter_validation), field("ctrlSocketId", &T::ctrl_socket_id),
        field("grantedSendPacket", &T::granted_send_packet),
        field("grantedRecvPacket", &T::granted_recv_packet), field("grantedCredit", &T::granted_credit),
        field("grantedSendCredit", &T::granted_send_credit), field("printerState", &T::printer_state),
        field("status", &T::status), field("transcript", &T::transcript), field("txBytes", &T::tx_bytes),
        field("rxBytes", &T::rx_bytes), field("failure", &T::failure));
};

template <>
struct RecordTraits<discovery::ProbeEvidenceSummary> {
    using T = discovery::ProbeEvidenceSummary;
    static constexpr std::string_view name = "ProbeEvidenceSummary";
    static constexpr auto fields =
        std::make_tuple(field("latest", &T::latest), field("latestIdentity", &T::latest_identity),
                        field("latestSt2", &T::latest_st2), field("runsExamined", &T::runs_examined));
};

}  // namespace quorvex::json
