#include "db/settings.h"

#include "base/time.h"
#include "db/connection.h"

namespace quorvex::db {

Result<std::optional<std::string>> read_setting(Guarded<Connection>& db, std::string_view key) {
    auto conn = db.lock();
    return read_setting_on(*conn, key);
}

Status write_setting(Guarded<Connection>& db, std::string_view key, std::string_view value) {
    auto conn = db.lock();
    return write_setting_on(*conn, key, value);
}

Result<std::optional<std::string>> read_setting_on(Connection& conn, std::string_view key) {
    auto stmt = conn.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind(1, std::string(key)); !ok) return fail(ok.error());
    auto found = stmt->step();
    if (!found) return fail(found.error());
    if (!*found) return std::optional<std::string>{};
    auto value = stmt->row().checked_text(0);
    if (!value) return fail(value.error());
    return std::optional<std::string>(std::move(*value));
}

Status write_setting_on(Connection& conn, std::string_view key, std::string_view value) {
    auto written = conn.execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT(key) DO UPDATE SET "
        "value = excluded.value, updated_at = excluded.updated_at",
        {std::string(key), std::string(value), now_rfc3339()});
    if (!written) return fail(written.error());
    return {};
}

}  // namespace quorvex::db
