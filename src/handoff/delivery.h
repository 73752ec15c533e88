#pragma once
// Delivery of a job into a hand-off folder that another program watches (an external RIP's hot
// folder, a slicer, a laser tool): the job's staged artwork byte for byte, and a JSON manifest
// that tells the receiving software what the job is and what it must still do. Both files share a
// free stem; a delivery never replaces a file that is already in the folder, and a watcher never
// sees a final name with partial content. Runs on the caller's thread; no lock, no database.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"
#include "models/artwork.h"
#include "models/handoff.h"
#include "models/job.h"

namespace quorvex::handoff {

// The most candidates a delivery tries for its stem: the stem itself, then "stem-2" … "stem-999".
inline constexpr int max_name_attempts = 999;

// The stem from a job's name: trimmed, every character other than ASCII letters, digits, "-" and
// "." made "_", leading and trailing "_" and "." removed; "job" when nothing is left.
std::string delivery_stem(std::string_view job_name);

// The artwork file's extension from the staged file's name, in ASCII lower case; "bin" when the
// name has none or it is not UTF-8.
std::string delivery_extension(const std::filesystem::path& staged);

// The first of `stem`, "stem-2" … "stem-999" for which neither "<candidate>.<extension>" nor
// "<candidate>.manifest.json" is an entry of `folder` (a dangling link counts as taken).
// InvalidInput when all are taken.
Result<std::string> free_delivery_stem(const std::filesystem::path& folder, const std::string& stem,
                                       const std::string& extension);

// The manifest object (members in byte order of their keys).
json::Value delivery_manifest(const models::JobData& job, const models::ArtworkRecord& artwork);

// The manifest's file text: indented by two spaces, no newline at the end, UTF-8 kept as it is.
std::string manifest_text(const json::Value& manifest);

// Writes `bytes` to `final_name` in `folder` through the atomic writer, without ever replacing an
// entry of that name: a file that appeared there since the name was chosen makes the write fail.
// Nothing is left under the partial name on failure.
Result<models::DeliveredFile> copy_file_hashed(const std::filesystem::path& folder,
                                               const std::string& final_name,
                                               std::span<const std::uint8_t> bytes);

// Delivers the manifest, then the artwork file (the manifest is removed again when the artwork
// cannot be written). A name that another delivery claimed meanwhile sends it on to the next free
// name. Returns [manifest, artwork]. The folder must exist; it is never created.
Result<std::vector<models::DeliveredFile>> deliver_to_handoff_folder(
    std::string_view folder_path, const models::JobData& job, const models::ArtworkRecord& artwork,
    const std::filesystem::path& staged_artwork);

}  // namespace quorvex::handoff
