#include "lib/startup_steps.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "artwork/image_store.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/record.h"
#include "base/time.h"
#include "catalog/refresh.h"
#include "db/history_repo.h"
#include "db/job_repo.h"
#include "db/preset_repo.h"
#include "db/rip_rows.h"
#include "projects/project_io.h"

namespace quorvex::lib {
namespace fs = std::filesystem;

std::optional<std::string_view> recovery_message(std::string_view status) {
    if (status == "RIP") return rip_interrupted_message;
    if (status == "PRINTING" || status == "PAUSED") return print_interrupted_message;
    return std::nullopt;
}

void recover_interrupted_jobs(Guarded<db::Connection>& db, KeyedLocks& job_locks) {
    auto jobs = db::list_jobs(db);
    if (!jobs) return;
    auto logger = log::get("quorvex");
    for (const auto& job : *jobs) {
        auto message = recovery_message(models::job_status_name(job.status));
        if (!message) continue;
        // Only the status, its message and the update time change, and only from the status read.
        auto guard = job_locks.lock(job.id);
        auto written =
            db::set_job_status_if(db, job.id, job.status, models::JobStatus::Error, std::string(*message));
        if (!written)
            logger->error("startup job recovery failed for '{}': {}", job.id, written.error().message());
    }
}

namespace {

// Removes the folders in the RIP cache for which `remove` holds. Plain files and links
// to files stay; a link to a folder is unlinked, never followed.
template <typename Remove>
void remove_cache_folders(const platform::DataLayout& layout, Remove&& remove) {
    std::error_code ec;
    fs::directory_iterator it(layout.rip_cache(), ec);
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
        if (!fs::is_directory(fs::status(entry, st)) || st)
            continue;  // links followed: a link to a file stays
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
bool is_staging_folder(const std::string& name) {
    return name.find(".partial-") != std::string::npos;
}

}  // namespace

void clean_rip_cache(const platform::DataLayout& layout, const std::vector<std::string>& keep) {
    const std::set<std::string> kept(keep.begin(), keep.end());
    remove_cache_folders(
        layout, [&](const std::string& name) { return kept.count(name) == 0 || is_staging_folder(name); });
}

void remove_rip_staging_folders(const platform::DataLayout& layout) {
    remove_cache_folders(layout, is_staging_folder);
}

void collect_startup_images(Guarded<db::Connection>& db, const platform::DataLayout& layout) {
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
    artwork::collect_unreferenced_images(layout, *jobs, *presets, snapshots);
}

namespace {

enum class Leftover : std::uint8_t { File, Folder };

// Removes the entries of `folder` of the given kind for which `matches` holds and that were last
// changed at least `min_age` ago. An entry is judged by itself: a link is neither followed nor
// removed.
template <typename Matches>
std::size_t remove_old_entries(const fs::path& folder, Leftover kind, std::chrono::seconds min_age,
                               Matches&& matches) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::vector<fs::path> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (matches(it->path().filename().string())) found.push_back(it->path());
    }
    auto logger = log::get("quorvex");
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    for (const fs::path& entry : found) {
        std::error_code st;
        const auto type = fs::symlink_status(entry, st).type();
        if (st || type != (kind == Leftover::File ? fs::file_type::regular : fs::file_type::directory))
            continue;
        const auto changed = fs::last_write_time(entry, st);
        if (st || now - changed < min_age) continue;
        std::error_code rm;
        if (kind == Leftover::File) {
            fs::remove(entry, rm);
        } else {
            fs::remove_all(entry, rm);  // does not descend into links inside the folder
        }
        if (rm) {
            logger->warn("could not remove the leftover {}: {}", entry.string(), AppError::io(rm).message());
        } else {
            ++removed;
        }
    }
    return removed;
}

bool is_old_icc_temp(const std::string& name) {
    return name.starts_with("icc-") && name.find(".icc.tmp-") != std::string::npos;
}

bool is_old_soft_proof_temp(const std::string& name) {
    return name.starts_with(".") && name.find(".partial-") != std::string::npos && name.ends_with(".png");
}

bool is_working_folder(const std::string& name) {
    return name.starts_with("quorvex-edit-") || name.starts_with("quorvex-upscale-") ||
           name.starts_with("quorvex-design-") || name.starts_with("gangsheet-stage-") ||
           name.starts_with(fmt::format("{}-", projects::restore_staging_prefix));
}

}  // namespace

std::size_t remove_crash_leftovers(const platform::DataLayout& layout,
                                   const std::vector<fs::path>& handoff_folders, const fs::path& temp_dir,
                                   std::chrono::seconds min_age) {
    const auto temp_file = [](const std::string& name) { return is_temp_file_name(name); };
    std::size_t removed = 0;
    removed += remove_old_entries(layout.root(), Leftover::File, min_age, temp_file);
    // A catalogue update's staging folder, beside "profile-catalog": after a crash it holds the
    // pair that was being written, or the earlier one it was swapped with.
    removed += remove_old_entries(layout.root(), Leftover::Folder, min_age, [](const std::string& name) {
        return is_temp_file_name(name) &&
               name.ends_with(fmt::format(".{}", catalog::cache_staging_extension));
    });
    removed += remove_old_entries(layout.preflight_cache(), Leftover::File, min_age, temp_file);
    removed += remove_old_entries(layout.native_print(), Leftover::File, min_age, temp_file);
    removed += remove_old_entries(layout.icc_store(), Leftover::File, min_age, [](const std::string& name) {
        return is_temp_file_name(name) || is_old_icc_temp(name);
    });
    removed += remove_old_entries(layout.soft_proofs(), Leftover::File, min_age, [](const std::string& name) {
        return is_temp_file_name(name) || is_old_soft_proof_temp(name);
    });
    for (const fs::path& folder : handoff_folders) {
        removed += remove_old_entries(folder, Leftover::File, min_age, temp_file);
    }
    if (!temp_dir.empty())
        removed += remove_old_entries(temp_dir, Leftover::Folder, min_age, is_working_folder);
    if (removed > 0) log::get("quorvex")->info("removed {} leftovers of interrupted writes", removed);
    return removed;
}

void remove_ai_work(const platform::DataLayout& layout) {
    std::error_code ec;
    fs::remove_all(layout.ai_work(), ec);
}

}  // namespace quorvex::lib
