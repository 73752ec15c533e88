/*
 * Wraps SQLite's C API so that handles are released by destructors and failures come back as
 * results instead of codes. A connection prepares a statement, the statement binds and steps, and
 * a row reads columns straight from the statement's current position, so the connection has to be
 * open for as long as the others work. Errors take their text from the connection's latest
 * failure, which is why they are built before another call on the same handle. Transactions are
 * plain BEGIN, COMMIT and ROLLBACK batches tied to an object's lifetime.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace quorvex::db {

// SQLite hands back a null handle only when it could not allocate one, so there is no connection
// to ask for a message and the text is fixed.
AppError database_error(sqlite3* db) {
    return AppError::database(db ? sqlite3_errmsg(db) : "out of memory");
}

namespace {

// Both ways of opening share this path. The constructor is private and this free function cannot
// call it, so the members pass in a captureless lambda, which has their access and converts to the
// plain function pointer `make`.
Result<std::unique_ptr<Connection>> open_with(const std::string& name, int flags,
                                              std::unique_ptr<Connection> (*make)(sqlite3*,
                                                                                  const std::string&)) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. The message belongs to that handle, so it
        // is read before the close; closing a null handle does nothing.
        AppError err = database_error(db);
        sqlite3_close(db);
        return fail(std::move(err));
    }
    sqlite3_extended_result_codes(db, 1);
    return make(db, name);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path) {
    // SQLite takes a C string: a NUL inside the path would silently open another file.
    const std::string name = path.string();
    // A path of "a", NUL, "b" is refused with position 1; passed on as a C string it would have
    // opened "a".
    if (auto nul = name.find('\0'); nul != std::string::npos) {
        return fail(AppError::database(fmt::format("nul byte found in provided data at position: {}", nul)));
    }
    return open_with(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                     [](sqlite3* db, const std::string& name) {
                         return std::unique_ptr<Connection>(new Connection(db, name));
                     });
}

Result<std::unique_ptr<Connection>> Connection::open_in_memory() {
    return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                     [](sqlite3* db, const std::string& name) {
                         return std::unique_ptr<Connection>(new Connection(db, name));
                     });
}

Connection::~Connection() {
    // Null after checkpoint_and_close(), which has already closed the handle. The v2 close lets
    // statements that are still prepared outlive this object and frees the connection with the
    // last of them.
    if (db_) sqlite3_close_v2(db_);
}

// The close is attempted even when the checkpoint fails, and the first of the two errors is the
// one returned. On a connection already closed this way it succeeds without doing anything.
Status Connection::checkpoint_and_close() {
    if (!db_) return {};
    Status outcome;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        outcome = fail(AppError::database(sqlite3_errmsg(db_)));
    }
    // A statement still prepared somewhere would keep the file open past close: close_v2 then
    // ends the connection with that statement's finalisation; the program execs before it.
    if (sqlite3_close_v2(db_) != SQLITE_OK && outcome)
        outcome = fail(AppError::database(sqlite3_errmsg(db_)));
    // Keeps the destructor from closing the same handle a second time.
    db_ = nullptr;
    return outcome;
}

Status Connection::execute_batch(std::string_view sql) {
    // sqlite3_exec reads up to a NUL, which a string_view does not promise, hence the copy. It
    // stops at the first statement that fails; earlier ones keep their effect unless a transaction
    // is open around the batch.
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        AppError err = AppError::database(message ? message : sqlite3_errmsg(db_));
        // SQLite allocated the message, so its own free must release it, and only after the text
        // has been used. A null pointer is accepted.
        sqlite3_free(message);
        return fail(std::move(err));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so `sql` needs no terminator. Only the first statement of the text is
    // compiled, since the pointer to the rest is not asked for; several statements belong in
    // execute_batch().
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        return fail(database_error(db_));
    }
    return Statement(db_, stmt);
}

Result<std::int64_t> Connection::execute(std::string_view sql, const std::vector<SqlValue>& params) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind_all(params); !ok) return fail(ok.error());
    // Rows the statement may produce are stepped over and dropped, because a write is complete
    // only once step() reports the end.
    for (;;) {
        auto more = stmt->step();
        if (!more) return fail(more.error());
        if (!*more) break;
    }
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on this connection; any other
    // kind of statement leaves the earlier count standing.
    return sqlite3_changes64(db_);
}

std::int64_t Connection::last_insert_rowid() const {
    // The value belongs to the connection, so read it before another insert runs there, under the
    // same lock as the insert it is meant for.
    return sqlite3_last_insert_rowid(db_);
}
std::string Connection::last_error() const {
    return sqlite3_errmsg(db_);
}

// ---- statement -------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // Ownership moves with the pointer. The emptied source finalises null, which SQLite ignores.
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is released first, or its handle would leak; the
        // self-assignment test above keeps this from destroying the one being moved.
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Status Statement::bind(int index, const SqlValue& value) {
    int rc = std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return sqlite3_bind_null(stmt_, index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return sqlite3_bind_int64(stmt_, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(stmt_, index, v);
            } else if constexpr (std::is_same_v<V, std::string>) {
                // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's
                // value may be gone by the time step() runs.
                return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                return sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT);
            }
        },
        value);
    if (rc != SQLITE_OK) return fail(database_error(db_));
    return {};
}

Status Statement::bind_all(const std::vector<SqlValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Parameters count from 1, so values[0] fills ?1. Parameters past the end of the list are
        // not touched, and one that was never bound reads as NULL.
        if (auto ok = bind(static_cast<int>(i + 1), values[i]); !ok) return ok;
    }
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(database_error(db_));
}

Status Statement::reset() {
    // The return code only repeats the failure of the last step(), which has been reported there.
    // Clearing the bindings sets the parameters back to NULL, so a value from the previous run
    // cannot slip into the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return {};
}

// ---- row -------------------------------------------------------------------------------------

int Row::column_count() const {
    return sqlite3_column_count(stmt_);
}
bool Row::is_null(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
std::int64_t Row::int64(int col) const {
    // SQLite converts instead of failing: NULL reads as 0 and the text "12abc" as 12. Use the
    // optional or checked readers where that difference matters.
    return sqlite3_column_int64(stmt_, col);
}
double Row::real(int col) const {
    return sqlite3_column_double(stmt_, col);
}

std::string Row::text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    // The byte count is asked for after the text, since fetching the text may convert the value
    // and change its length. Using the count keeps NUL bytes inside the text; NULL gives an empty
    // string.
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Row::optional_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}
std::optional<std::int64_t> Row::optional_int64(int col) const {
    if (is_null(col)) return std::nullopt;
    return int64(col);
}
std::optional<double> Row::optional_real(int col) const {
    if (is_null(col)) return std::nullopt;
    return real(col);
}

std::vector<std::uint8_t> Row::blob(int col) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as an empty vector.
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

AppError column_type_error(sqlite3_stmt* stmt, int col) {
    const char* name = sqlite3_column_name(stmt, col);
    return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                          type_name(sqlite3_column_type(stmt, col)), col, name ? name : ""));
}

}  // namespace

Result<std::int64_t> Row::checked_int64(int col) const {
    // The type is looked at before the value is read, because a conversion by a column read can
    // make a later type query meaningless.
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return fail(column_type_error(stmt_, col));
    return int64(col);
}

Result<double> Row::checked_real(int col) const {
    int t = sqlite3_column_type(stmt_, col);
    // Whole numbers are accepted too, so a stored integer 5 reads as 5.0. The reverse does not
    // hold: checked_int64() refuses a stored 5.0.
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return fail(column_type_error(stmt_, col));
    return real(col);
}

Result<std::string> Row::checked_text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return fail(column_type_error(stmt_, col));
    return text(col);
}

Result<std::optional<std::int64_t>> Row::checked_optional_int64(int col) const {
    // NULL is a valid answer here and no error; a value of the wrong type still fails through
    // checked_int64(). The real and text versions below work the same way.
    if (is_null(col)) return std::optional<std::int64_t>{};
    auto v = checked_int64(col);
    if (!v) return fail(v.error());
    return std::optional<std::int64_t>(*v);
}

Result<std::optional<double>> Row::checked_optional_real(int col) const {
    if (is_null(col)) return std::optional<double>{};
    auto v = checked_real(col);
    if (!v) return fail(v.error());
    return std::optional<double>(*v);
}

Result<std::optional<std::string>> Row::checked_optional_text(int col) const {
    if (is_null(col)) return std::optional<std::string>{};
    auto v = checked_text(col);
    if (!v) return fail(v.error());
    return std::optional<std::string>(std::move(*v));
}

// ---- transaction -----------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn, bool immediate) {
    // The object is made only after BEGIN succeeded, so a failed start leaves nothing for a
    // destructor to roll back. The connection is held by pointer and must outlive the transaction.
    if (auto ok = conn.execute_batch(immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); !ok)
        return fail(ok.error());
    return Transaction(&conn);
}

Transaction::Transaction(Transaction&& other) noexcept : conn_(other.conn_) {
    // Without this the moved-from object would roll back the transaction that its new owner is
    // still using.
    other.conn_ = nullptr;
}

Transaction::~Transaction() {
    // A failed COMMIT may already have ended the transaction; ROLLBACK only when one is open,
    // and its own result is of no further use.
    if (conn_ && !sqlite3_get_autocommit(conn_->handle())) (void)conn_->execute_batch("ROLLBACK");
}

Status Transaction::commit() {
    auto ok = conn_->execute_batch("COMMIT");
    // Dropping the pointer turns the destructor into a no-op. After a failed COMMIT it stays, so
    // the destructor can still roll back. Do not call commit() again once it has succeeded: there
    // is no connection left to run it on.
    if (ok) conn_ = nullptr;
    return ok;
}

}  // namespace quorvex::db
