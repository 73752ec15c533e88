#include "artwork/deletion_guard.h"

#include <filesystem>

#include <fmt/format.h>

#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "state/app_ctx.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;

Status delete_artwork_guarded(Guarded<db::Connection>& database, std::string_view id,
                              const std::function<Status()>& before_delete) {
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
    if (before_delete) {
        if (auto ready = before_delete(); !ready) return ready;
    }
    if (auto deleted = conn->execute("DELETE FROM artwork WHERE id = ?1", {key}); !deleted) return fail(deleted.error());
    return {};
}

Status delete_artwork(state::AppCtx& ctx, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return valid;
    const fs::path store_root = ctx.data_dir / "artwork";
    const fs::path folder = store_root / std::string(id);
    const fs::path trash = store_root / fmt::format("{}{}", deleting_prefix, id);
    bool moved = false;
    auto deleted = delete_artwork_guarded(ctx.db, id, [&]() -> Status {
        std::error_code ec;
        fs::remove_all(trash, ec);  // a leftover of an earlier attempt
        fs::rename(folder, trash, ec);
        if (!ec) {
            moved = true;
        } else if (ec != std::errc::no_such_file_or_directory) {
            return fail(AppError::io(ec));  // nothing has changed yet
        }
        return {};
    });
    if (!deleted) {
        std::error_code ec;
        if (moved) fs::rename(trash, folder, ec);
        if (ec) {
            state::push_activity_log(ctx, fmt::format("Artwork {}: the row was kept but its folder could not be put "
                                                      "back from {}: {}",
                                                      id, trash.string(), ec.message()));
        }
        return deleted;
    }
    if (moved) {
        std::error_code ec;
        fs::remove_all(trash, ec);
        if (ec) {
            state::push_activity_log(
                ctx, fmt::format("Artwork {}: database row deleted but staged files could not be removed: {}", id,
                                 AppError::io(ec).message()));
        }
    }
    return {};
}

}  // namespace quorvex::artwork
