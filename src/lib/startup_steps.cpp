#include "lib/startup_steps.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"
#include "artwork/image_store.h"
#include "base/record.h"
#include "db/history_repo.h"
#include "db/job_repo.h"
#include "db/preset_repo.h"

namespace quorvex::lib {
namespace fs = std::filesystem;

std::optional<std::string_view> recovery_message(std::string_view status) {
    if (status == "RIP") return rip_interrupted_message;
    if (status == "PRINTING" || status == "PAUSED") return print_interrupted_message;
    return std::nullopt;
}

void recover_interrupted_jobs(Guarded<db::Connection>& db) {
    auto jobs = db::list_jobs(db);
    if (!jobs) return;
    auto logger = log::get("quorvex");
    for (auto& job : *jobs) {
        auto message = recovery_message(models::job_status_name(job.status));
        if (!message) continue;
        job.status = models::JobStatus::Error;
        job.error_message = std::string(*message);
        job.updated_at = now_rfc3339();
        if (auto written = db::update_job_row(db, job); !written) {
            logger->error("startup job recovery failed for '{}': {}", job.id, written.error().message());
        }
    }
}

namespace {

// Removes the folders in "<data_dir>/rip-cache" for which `remove` holds. Plain files and links
// to files stay; a link to a folder is unlinked, never followed.
template <typename Remove>
void remove_cache_folders(const fs::path& data_dir, Remove&& remove) {
    std::error_code ec;
    fs::directory_iterator it(data_dir / "rip-cache", ec);
    if (ec) return;  // a missing folder is not an error, and it is not created
    // Listed first, removed after, so the removals do not disturb the listing.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    auto logger = log::get("quorvex");
    for (const fs::path& entry : entries) {
        std::error_code st;
        if (!fs::is_directory(fs::status(entry, st)) || st) continue;  // links followed: a link to a file stays
        const std::string name = entry.filename().string();
        if (!remove(name)) continue;
        std::error_code rm;
        if (fs::is_symlink(fs::symlink_status(entry, st))) {
            // Unlink the link itself; following it would empty a folder outside the cache.
            fs::remove(entry, rm);
        } else {
            // remove_all does not descend into symbolic links inside the folder either.
            fs::remove_all(entry, rm);
        }
        if (rm) logger->warn("rip-cache GC failed for {}: {}", name, AppError::io(rm).message());
    }
}

// The staging folder of a run: "<hash>.partial-<uuid>", never a settings hash.
bool is_staging_folder(const std::string& name) { return name.find(".partial-") != std::string::npos; }

}  // namespace

void clean_rip_cache(const fs::path& data_dir, const std::vector<std::string>& keep) {
    const std::set<std::string> kept(keep.begin(), keep.end());
    remove_cache_folders(data_dir,
                         [&](const std::string& name) { return kept.count(name) == 0 || is_staging_folder(name); });
}

void remove_rip_staging_folders(const fs::path& data_dir) {
    remove_cache_folders(data_dir, is_staging_folder);
}

void collect_startup_images(Guarded<db::Connection>& db, const fs::path& data_dir) {
    auto jobs = db::list_jobs(db);
    if (!jobs) return;
    auto presets = db::load_presets(db);
    if (!presets) return;
    auto history = db::list_history_rows(db);
    if (!history) return;
    std::vector<models::JobData> snapshots;
    snapshots.reserve(history->size());
    for (const auto& row : *history) {
        auto job = json::from_text<models::JobData>(row.job_json);
        if (!job) return;  // what an unreadable snapshot refers to is unknown: keep everything
        snapshots.push_back(std::move(*job));
    }
    artwork::collect_unreferenced_images(data_dir, *jobs, *presets, snapshots);
}

void remove_ai_work(const fs::path& data_dir) {
    std::error_code ec;
    fs::remove_all(data_dir / "ai-work", ec);
}

}  // namespace quorvex::lib
