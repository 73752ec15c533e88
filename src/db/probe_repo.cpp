#include "db/probe_repo.h"

namespace quorvex::db {

namespace {

constexpr std::string_view probe_run_columns =
    "id, ran_at, succeeded, device_id_raw, mdl, cmd, enter_validation, ctrl_socket_id, granted_send_packet, "
    "granted_recv_packet, granted_credit, granted_send_credit, printer_state, status_json, transcript_json, "
    "tx_bytes, rx_bytes, failure";

SqlValue text_or_null(const std::optional<std::string>& v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}
SqlValue int_or_null(const std::optional<std::int64_t>& v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

}  // namespace

Status insert_probe_run(Database& db, const ProbeRunRow& r) {
    auto conn = db.lock();
    auto done = conn->execute(
        fmt::format("INSERT INTO probe_runs ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                    "?13, ?14, ?15, ?16, ?17, ?18)",
                    probe_run_columns),
        {r.id, r.ran_at, r.succeeded, text_or_null(r.device_id_raw), text_or_null(r.mdl), text_or_null(r.cmd),
         text_or_null(r.enter_validation), int_or_null(r.ctrl_socket_id), int_or_null(r.granted_send_packet),
         int_or_null(r.granted_recv_packet), int_or_null(r.granted_credit),
         int_or_null(r.granted_send_credit), text_or_null(r.printer_state), text_or_null(r.status_json),
         text_or_null(r.transcript_json), r.tx_bytes, r.rx_bytes, text_or_null(r.failure)});
    if (!done) return fail(done.error());
    return {};
}

Result<std::vector<ProbeRunRow>> newest_probe_runs_on(Connection& conn, std::int64_t limit) {
    return query_all_on(
        conn,
        fmt::format("SELECT {} FROM probe_runs ORDER BY ran_at DESC, id DESC LIMIT ?1", probe_run_columns),
        {limit}, [](const Row& row) -> Result<ProbeRunRow> {
            ProbeRunRow r;
            ColumnReader c{row};
            auto optional_int = [&](std::optional<std::int64_t>& out) {
                c.into(out, [&](int col) { return row.checked_optional_int64(col); });
            };
            c.text(r.id);
            c.text(r.ran_at);
            c.int64(r.succeeded);
            c.optional_text(r.device_id_raw);
            c.optional_text(r.mdl);
            c.optional_text(r.cmd);
            c.optional_text(r.enter_validation);
            optional_int(r.ctrl_socket_id);
            optional_int(r.granted_send_packet);
            optional_int(r.granted_recv_packet);
            optional_int(r.granted_credit);
            optional_int(r.granted_send_credit);
            c.optional_text(r.printer_state);
            c.optional_text(r.status_json);
            c.optional_text(r.transcript_json);
            c.int64(r.tx_bytes);
            c.int64(r.rx_bytes);
            c.optional_text(r.failure);
            if (c.error) return fail(*c.error);
            return r;
        });
}

Result<std::vector<ProbeStatusRow>> newest_probe_statuses_on(Connection& conn, std::int64_t limit) {
    return query_all_on(
        conn, "SELECT id, ran_at, status_json FROM probe_runs ORDER BY ran_at DESC, id DESC LIMIT ?1",
        {limit}, [](const Row& row) -> Result<ProbeStatusRow> {
            ProbeStatusRow r;
            ColumnReader c{row};
            c.text(r.id);
            c.text(r.ran_at);
            c.optional_text(r.status_json);
            if (c.error) return fail(*c.error);
            return r;
        });
}

}  // namespace quorvex::db
