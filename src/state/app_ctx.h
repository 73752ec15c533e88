#pragma once
// The application context that nearly every command works on. Each member that can change has
// a lock of its own; nothing locks the whole context.
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "printer/manager.h"
#include "printer/transport_log.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::state {

// The newest lines "<RFC 3339 UTC time> <note>" of command workers' notes, oldest first. A line
// longer than `line_limit` bytes is cut, ending in "…", so one huge argument cannot grow the log
// (or the process log it is also written to) without bound.
class ActivityLog {
public:
    static constexpr std::size_t capacity = 100;
    static constexpr std::size_t line_limit = 4096;

    // Appends a line made of the current time, one space and `note`.
    void push(const std::string& note);
    // Appends `line` as it is, without waiting for the lock; false when the lock was held.
    bool try_push_line(std::string line);
    std::vector<std::string> lines() const;

private:
    void append_locked(std::string line);
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

struct AppCtx {
    // `adapters` replaces the program's printer adapters (tests drive a simulator on their own clock).
    AppCtx(std::filesystem::path data_dir, std::unique_ptr<db::Connection> connection,
           std::vector<std::unique_ptr<printer::PrinterAdapter>> adapters = {});
    ~AppCtx();

    const std::filesystem::path data_dir;
    // The one connection of the process, opened without SQLite's own mutex: no code may touch
    // it without holding this lock.
    Guarded<db::Connection> db;
    ActivityLog activity_log;
    // Held per job id while a queue action or a status poll reads, decides and writes that job,
    // so that two of them never interleave on one row. Taken before an adapter's lock.
    KeyedLocks job_actions;
    // The printer adapters; at most one connected.
    printer::AdapterManager printers;
    // Every exchange with a device or print queue, newest 2000.
    printer::TransportLog transport_log;
};

// Writes `note` to the process log at error level (target quorvex::state) and to the activity log.
void push_activity_log(ActivityLog& log, const std::string& note);
void push_activity_log(AppCtx& ctx, const std::string& note);

}  // namespace quorvex::state
