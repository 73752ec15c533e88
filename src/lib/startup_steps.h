#pragma once
// The start-up step's clean-ups and recovery, each on its own so it can be tested on a real
// data directory and database.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "db/connection.h"
#include "platform/data_layout.h"

namespace quorvex::lib {

inline constexpr std::string_view rip_interrupted_message =
    "RIP was interrupted by an application restart. Press RIP to rebuild the raster.";
inline constexpr std::string_view print_interrupted_message =
    "Print was interrupted by an application restart. Duplicate the job to print it again.";

// The message for a job left in `status` by the previous run; none when it can stay.
std::optional<std::string_view> recovery_message(std::string_view status);

// Marks jobs left in RIP, PRINTING or PAUSED as ERROR with the matching message and the current
// time, each under its lock in `job_locks`; nothing else of the row is written. A job that cannot
// be written is logged and passed over; a queue that cannot be read is skipped whole, without a
// log line.
void recover_interrupted_jobs(Guarded<db::Connection>& db, KeyedLocks& job_locks);

// Removes every folder in the RIP cache whose name is not in `keep`, and every staging
// folder of an interrupted run whatever `keep` says. Plain files stay.
// A symbolic link to a folder is unlinked; what it points to is never touched.
void clean_rip_cache(const platform::DataLayout& layout, const std::vector<std::string>& keep);

// Removes only the staging folders ("<hash>.partial-<uuid>") of RIP runs that a crash
// interrupted: they can never be results, so they go even when the stored rasters cannot be
// listed. Links are unlinked as in clean_rip_cache.
void remove_rip_staging_folders(const platform::DataLayout& layout);

// The start-up clean-up of the white-mask and texture picture stores: unreferenced "*.png" pictures at
// least a day old go. It runs only when every job, every preset and every print-history snapshot
// reads, since a reprint reuses its snapshot's pictures; otherwise it is skipped without a word.
void collect_startup_images(Guarded<db::Connection>& db, const platform::DataLayout& layout);

// How old a leftover of an interrupted write must be before start-up removes it: a second
// process on the same data folder may still be writing a younger one.
inline constexpr std::chrono::seconds leftover_min_age{5 * 60};

// Removes what writers cut short by a crash left behind, once older than `min_age`: the atomic
// writer's temporary files (".quorvex-partial-<uuid>…") in the data folder, the ICC store, the
// soft proofs, the preflight cache and each of `handoff_folders`; the older temporary names of the ICC store
// ("icc-<sha>.icc.tmp-<uuid>") and of the soft proof (".<name>.partial-<uuid>.png"); and the
// working folders "quorvex-edit-*", "quorvex-upscale-*", "quorvex-design-*" and the gang sheets'
// "gangsheet-stage-*" in `temp_dir`.
// Names are matched by prefix; a link is never followed, nor removed. Returns how many entries
// went; failures are logged.
std::size_t remove_crash_leftovers(const platform::DataLayout& layout,
                                   const std::vector<std::filesystem::path>& handoff_folders,
                                   const std::filesystem::path& temp_dir, std::chrono::seconds min_age);

// Removes the AI work folder with everything in it; every failure is ignored.
void remove_ai_work(const platform::DataLayout& layout);

}  // namespace quorvex::lib
