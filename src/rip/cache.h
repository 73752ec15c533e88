#pragma once
// The single entry to the RIP for a job and for the preview: looks up the records a run needs,
// checks every file it will read against the checksum recorded for it, computes the settings
// hash and answers from its RIP cache entry when an identical run has finished there; otherwise
// checks the stored artwork and runs into the cache (run_rip_into_cache: the folder appears only
// whole). Blocks; meant for a worker thread. Each lookup takes the database lock on its own;
// none is held while files are read or the run works.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "models/job.h"
#include "models/rip_result.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::rip {

// The resolution of the RIP preview, whatever the job's quality.
inline constexpr double preview_dpi = 180.0;

// The stored result of the cache folder when it is a finished run of `settings_hash`: its
// "result.json" reads with that hash and its payload, "total.png" and (with a raised texture)
// "texture.png" exist. Every failure is a miss.
std::optional<models::RipResult> probe_rip_cache(const std::filesystem::path& folder,
                                                 std::string_view settings_hash, bool with_texture);

Result<models::RipResult> rip_with_cache(Guarded<db::Connection>& db, const platform::DataLayout& layout,
                                         std::string_view artwork_id, std::string_view platen_id, double dpi,
                                         std::string_view printer_profile_id,
                                         const models::Placement& placement,
                                         const models::JobSettings& settings);

}  // namespace quorvex::rip
