#include "artwork/deletion_guard.h"

#include <fmt/format.h>

#include "db/connection.h"
#include "db/lookups.h"

namespace quorvex::artwork {

Status delete_artwork_guarded(Guarded<db::Connection>& database, std::string_view id) {
    auto conn = database.lock();
    const db::SqlValue key{std::string(id)};

    auto exists = conn->prepare("SELECT EXISTS(SELECT 1 FROM artwork WHERE id = ?1)");
    if (!exists) return fail(exists.error());
    if (auto ok = exists->bind(1, key); !ok) return fail(ok.error());
    auto row = exists->step();
    if (!row) return fail(row.error());
    if (!*row || exists->row().int64(0) == 0) return fail(AppError::not_found(fmt::format("artwork '{}'", id)));

    auto count_stmt = conn->prepare("SELECT COUNT(*) FROM jobs WHERE artwork_id = ?1");
    if (!count_stmt) return fail(count_stmt.error());
    if (auto ok = count_stmt->bind(1, key); !ok) return fail(ok.error());
    auto counted = count_stmt->step();
    if (!counted) return fail(counted.error());
    const std::int64_t count = *counted ? count_stmt->row().int64(0) : 0;

    if (count > 0) {
        std::string name(id);
        if (auto name_stmt = conn->prepare("SELECT file_name FROM artwork WHERE id = ?1"); name_stmt) {
            if (name_stmt->bind(1, key)) {
                if (auto got = name_stmt->step(); got && *got) {
                    if (auto text = name_stmt->row().checked_text(0)) name = *text;
                }
            }
        }
        auto jobs = conn->prepare("SELECT name, status FROM jobs WHERE artwork_id = ?1 ORDER BY queue_position");
        if (!jobs) return fail(jobs.error());
        if (auto ok = jobs->bind(1, key); !ok) return fail(ok.error());
        auto labels = db::collect_job_labels(*jobs);
        if (!labels) return fail(labels.error());
        return fail(AppError::invalid_input(
            fmt::format("Cannot delete \"{}\" — {} job(s) in the queue still reference it: {}. Delete those jobs first.",
                        name, count, fmt::join(*labels, ", "))));
    }
    if (auto deleted = conn->execute("DELETE FROM artwork WHERE id = ?1", {key}); !deleted) return fail(deleted.error());
    return {};
}

}  // namespace quorvex::artwork
