/*
 * Builds the context and keeps its bounded activity log. A note passes through push_activity_log,
 * which shortens it and writes it to the process log, then through push, which adds the time. Both
 * push and try_push_line end in append_locked under the log's mutex.
 */
#include "state/app_ctx.h"

#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/connection.h"

namespace quorvex::state {

AppCtx::AppCtx(std::filesystem::path data_dir_in, std::unique_ptr<db::Connection> connection,
               std::vector<std::unique_ptr<printer::PrinterAdapter>> adapters)
    : data_dir(std::move(data_dir_in)), db(std::move(connection)), printers(std::move(adapters)) {}

// Defined here, where db::Connection is a complete type.
AppCtx::~AppCtx() = default;

// The caller must hold mutex_. With 100 lines stored, the next one drops the oldest.
void ActivityLog::append_locked(std::string line) {
    lines_.push_back(cut_to_size(std::move(line), line_limit));
    while (lines_.size() > capacity) lines_.pop_front();
}

void ActivityLog::push(const std::string& note) {
    std::string line = now_rfc3339() + " " + note;
    std::lock_guard lock(mutex_);
    append_locked(std::move(line));
}

bool ActivityLog::try_push_line(std::string line) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    append_locked(std::move(line));
    return true;
}

std::vector<std::string> ActivityLog::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void push_activity_log(ActivityLog& activity_log, const std::string& note) {
    // Cut before both writes, so they share one bounded text.
    const std::string line = cut_to_size(note, ActivityLog::line_limit);
    if (log::any_enabled()) log::get("quorvex::state")->error("{}", line);
    activity_log.push(line);
}

void push_activity_log(AppCtx& ctx, const std::string& note) {
    push_activity_log(ctx.activity_log, note);
}

}  // namespace quorvex::state
