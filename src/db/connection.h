#pragma once
// The `db` module, file by file (its tier and uses are in src/README.md): the SQLite connection and its thin
// RAII layer; migrations, schema, settings, lookups, and one repository file per table group (`artwork_repo`,
// and for the shop records `platen_repo`, `printer_profile_repo`, `substrate_repo`, `customer_repo`,
// `order_repo`, `maintenance_repo`, `design_repo`, the flatbed's append-only `channel_observation_repo`, the
// append-only probe runs `probe_repo`, the hand-off folders and delivery ledger `handoff_repo`, the laser job
// log `laser_job_repo`, the craft materials, owned machines and projects with their versions `craft_repo`,
// for the RIP `icc_profiles` and `rip_rows`, and for the queue `job_repo` and `history_repo`) holding its SQL
// and what SQL keeps (a row's existence check, a refusal while other rows still use it, one transaction for a
// read and its write); `row_reader` is what they share for reading rows.
//
// A thin RAII layer over the SQLite C API: a connection, prepared statements with bound
// parameters, and a transaction that rolls back unless committed. Every failure becomes a
// Database AppError carrying SQLite's own message.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/app_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvex::db {

// One bound parameter or column value.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

class Statement;

class Connection {
public:
    // Opens read-write (creating when missing; "file:" names are URIs; extended result codes on)
    // without SQLite's own mutex: the caller's lock is the only protection, see AppCtx::db.
    // A path holding a NUL byte is refused.
    static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& path);
    // A private in-memory database (tests, scratch work).
    static Result<std::unique_ptr<Connection>> open_in_memory();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements without parameters or results.
    Status execute_batch(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // Prepares, binds and steps to completion; the number of rows changed.
    Result<std::int64_t> execute(std::string_view sql, const std::vector<SqlValue>& params = {});

    // Writes every committed change of the write-ahead log into the database file, empties the
    // log and closes the connection: a program that runs after it finds one whole file. The
    // connection must not be used afterwards: the caller holds its lock and never gives it up.
    Status checkpoint_and_close();

    std::int64_t last_insert_rowid() const;
    std::string last_error() const;
    sqlite3* handle() const { return db_; }
    const std::filesystem::path& path() const { return path_; }

private:
    Connection(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
    sqlite3* db_;
    std::filesystem::path path_;
};

// A row of the statement it came from; valid until the next step.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int column_count() const;
    bool is_null(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::optional<std::string> optional_text(int col) const;
    std::optional<std::int64_t> optional_int64(int col) const;
    std::optional<double> optional_real(int col) const;
    std::vector<std::uint8_t> blob(int col) const;
    // The declared type is not enforced by SQLite: these check what the column actually holds
    // and fail like a mapping error would ("Invalid column type Text at index: 3, name: width").
    Result<std::int64_t> checked_int64(int col) const;
    Result<double> checked_real(int col) const;
    Result<std::string> checked_text(int col) const;
    Result<std::optional<std::int64_t>> checked_optional_int64(int col) const;
    Result<std::optional<double>> checked_optional_real(int col) const;
    Result<std::optional<std::string>> checked_optional_text(int col) const;

private:
    sqlite3_stmt* stmt_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    Status bind(int index, const SqlValue& value);  // 1-based
    Status bind_all(const std::vector<SqlValue>& values);
    // Advances to the next row: true with a row, false when done.
    Result<bool> step();
    Row row() const { return Row(stmt_); }
    Status reset();

    // Runs the statement to its end, calling `each` for every row; `each` may fail.
    template <typename F>
    Status for_each(F&& each) {
        for (;;) {
            auto more = step();
            if (!more) return fail(more.error());
            if (!*more) return {};
            if (auto ok = each(row()); !ok) return fail(ok.error());
        }
    }

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// BEGIN on creation; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
public:
    // `immediate` takes the write lock at once (BEGIN IMMEDIATE); otherwise BEGIN DEFERRED.
    static Result<Transaction> begin(Connection& conn, bool immediate = true);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

private:
    explicit Transaction(Connection* conn) : conn_(conn) {}
    Connection* conn_;
};

// The Database AppError for the connection's current failure.
AppError database_error(sqlite3* db);

}  // namespace quorvex::db
