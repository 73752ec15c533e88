#pragma once
// Saving a queued job into a project file and opening one as a new READY job at the end of the
// queue, with its artwork found in the library or restored from the file, and its platen and
// printer profile reused when an equivalent local one has their id, copied otherwise.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "models/job.h"
#include "platform/data_layout.h"
#include "projects/project_file.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::projects {

// The largest project file this program reads into memory, and so the largest it writes: a
// saved project always opens.
inline constexpr std::uint64_t project_size_limit = 1073741824;
// The most JSON values a project file may hold. A saved project is a few hundred values around
// one Base64 text however large its artwork, so this refuses only files made to cost memory:
// read, a file costs its text, then its document (its texts, and at most about 80 MB for the
// values), then the embedded original decoded (three quarters of its Base64), each freed before
// the next is built but the decoded original: a file at the size limit peaks near three times
// its size.
inline constexpr std::size_t project_max_values = 1'000'000;

// A restored artwork is staged in "<temporary folder>/quorvex-project-restore-<uuid>"; start-up
// removes what a crash left of such folders.
inline constexpr std::string_view restore_staging_prefix = "quorvex-project-restore";

// Writes job `job_id` with its artwork's verified original to `path` (any name) through the
// atomic writer: a failed save leaves an earlier file there as it was.
Status save_project_file(Guarded<db::Connection>& db, const platform::DataLayout& layout,
                         const std::string& path, const std::string& job_id);

// The library artwork a project's artwork stands for: the newest one with its hash, or the
// embedded copy decoded, checked against the hash and imported. Returns its id.
Result<std::string> restore_project_artwork(artwork::ArtworkService& artwork,
                                            const QuorvexProjectArtwork& manifest);

// Opens the project file at `path` as a new READY job at the end of the queue. Nothing but a
// restored artwork is written before every check has passed.
Result<models::JobData> load_project_file(Guarded<db::Connection>& db, artwork::ArtworkService& artwork,
                                          const std::string& path);

}  // namespace quorvex::projects
