#pragma once
// The durable key/value store of the `settings` table. A value is text; the table gives it no
// meaning. Each call locks the connection for its one statement only, so no caller may hold
// the lock while calling.
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"

namespace quorvex::db {

class Connection;

// The stored value, or none when the key has no row.
Result<std::optional<std::string>> read_setting(Guarded<Connection>& db, std::string_view key);
// Stores `value` under `key` with the current time; an existing key gets the new value and time.
Status write_setting(Guarded<Connection>& db, std::string_view key, std::string_view value);

// The same on a connection the caller has locked, for a read and its write in one transaction.
Result<std::optional<std::string>> read_setting_on(Connection& conn, std::string_view key);
Status write_setting_on(Connection& conn, std::string_view key, std::string_view value);

// The settings table as the front end's own preferences reach it ("get_setting", "set_setting").
class SettingsStore {
public:
    explicit SettingsStore(Guarded<Connection>& db) : db_(db) {}
    Result<std::optional<std::string>> read(std::string_view key) { return read_setting(db_, key); }
    Status write(std::string_view key, std::string_view value) { return write_setting(db_, key, value); }

private:
    Guarded<Connection>& db_;
};

}  // namespace quorvex::db
