#pragma once
// The ICC profile store: CMYK output profiles copied into the data directory's "icc" folder as
// "icc-<sha256>.icc", one `icc_profiles` row each. A profile's id is "icc-" + the SHA-256 of its
// bytes, so importing the same bytes again, from any path, gives the stored record. Log target
// "quorvex::commands::icc". Every operation blocks (files, database) and may run on any thread;
// two imports may run at once, the unique hash deciding between imports of the same bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/keyed_locks.h"
#include "models/icc_profile.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::rip {

// The text shown for a colour space: "CMYK", "Gray", "Lab", "RGB", "XYZ", otherwise Little CMS's
// name of it ("HsvData").
std::string icc_color_space_label(std::uint32_t signature);
// The profile's own description, trimmed; none when it has none or it is blank. Little CMS reads
// it holding at most eight times the profile's size and 1 MiB (the copy it reads from, the tag,
// and its text widened to four bytes a character); a tag stating more than that, which no
// profile of this size can hold, reads as none.
std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> bytes);
// The source file's stem ("Press Proof.final" of "Press Proof.final.icc"), else its name.
std::string icc_name_from_path(const std::filesystem::path& path, const std::string& file_name);

// The stages of an import, in their order.
// The source file's name (as text), bytes and SHA-256. A path that is not a regular file is
// "ICC profile file not found: …"; a failed read gives the system's error.
struct IccSource {
    std::string file_name;
    std::vector<std::uint8_t> bytes;
    std::string sha256;
};
Result<IccSource> read_icc_source(const std::filesystem::path& source);
// Refuses, as invalid input naming `file_name`, bytes that are empty, that Little CMS cannot
// parse, whose colour space is not CMYK, or from which a transform the RIP or the soft proof
// makes cannot be built (a profile cut short, a table missing or stating more than it holds).
Status check_cmyk_output_profile(const std::string& file_name, std::span<const std::uint8_t> bytes);
// The record of checked bytes: id "icc-<sha256>", named by the profile's description, else
// after the source file; its managed file in `store_dir`; imported now.
models::IccProfileRecord icc_record_for(const std::filesystem::path& source, const IccSource& read,
                                        const std::filesystem::path& store_dir);
// Puts `bytes` whole at `target` (its folder made when missing), replacing what is there.
Status store_icc_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// Imports the profile file at `source` into `store_dir` and the database, or returns the
// record already stored for the same bytes. Refuses a missing file, an unreadable or unusable
// profile and any profile that is not CMYK; a failed insert removes the copied file unless the
// same bytes now belong to a stored profile.
// `profile_locks` is the store's one set of per-profile locks (keyed by the profile id, which
// the content fixes): an import and a deletion of the same bytes run one after the other.
Result<models::IccProfileRecord> import_icc_into_store(Guarded<db::Connection>& db, KeyedLocks& profile_locks,
                                                       const std::filesystem::path& store_dir,
                                                       const std::filesystem::path& source);
// The same import of bytes the caller has read itself (through a descriptor it opened and
// checked); `source` is the file they came from, which names the record when the profile has no
// description. The stages, texts, lock and deduplication are the path import's.
Result<models::IccProfileRecord> import_icc_source_into_store(Guarded<db::Connection>& db,
                                                              KeyedLocks& profile_locks,
                                                              const std::filesystem::path& store_dir,
                                                              const std::filesystem::path& source,
                                                              IccSource read);

// Deletes the profile's row (its links go with it), then its managed file, unless a row names
// that file again; a file already gone is only logged. Jobs naming the profile are left alone:
// their next RIP refuses. Takes the profile's lock in `profile_locks`, as the import does.
Status delete_icc_profile(Guarded<db::Connection>& db, KeyedLocks& profile_locks, std::string_view id);

}  // namespace quorvex::rip
