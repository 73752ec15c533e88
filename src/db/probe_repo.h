#pragma once
// The probe_runs table: one row per read-only probe of the USB printer, failed runs included.
// Append-only: rows are inserted and read back, never updated or deleted. The rows here are the
// cells as stored; what they mean is decoded by the evidence readers in discovery/.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "db/row_reader.h"

namespace quorvex::db {

struct ProbeRunRow {
    std::string id;
    std::string ran_at;
    std::int64_t succeeded = 0;
    std::optional<std::string> device_id_raw;
    std::optional<std::string> mdl;
    std::optional<std::string> cmd;
    std::optional<std::string> enter_validation;
    std::optional<std::int64_t> ctrl_socket_id;
    std::optional<std::int64_t> granted_send_packet;
    std::optional<std::int64_t> granted_recv_packet;
    std::optional<std::int64_t> granted_credit;
    std::optional<std::int64_t> granted_send_credit;
    std::optional<std::string> printer_state;
    std::optional<std::string> status_json;
    std::optional<std::string> transcript_json;
    std::int64_t tx_bytes = 0;
    std::int64_t rx_bytes = 0;
    std::optional<std::string> failure;
};

// The cells the ink history reads.
struct ProbeStatusRow {
    std::string id;
    std::string ran_at;
    std::optional<std::string> status_json;
};

// Appends the row, taking the lock for the one statement.
Status insert_probe_run(Database& db, const ProbeRunRow& row);

// The newest `limit` rows, by ran_at and then id, both descending, on a connection the caller has
// locked. A cell of the wrong SQL type fails the whole read with the Database error.
Result<std::vector<ProbeRunRow>> newest_probe_runs_on(Connection& conn, std::int64_t limit);
Result<std::vector<ProbeStatusRow>> newest_probe_statuses_on(Connection& conn, std::int64_t limit);

}  // namespace quorvex::db
