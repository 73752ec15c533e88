#pragma once
// The managed artwork store: one folder per artwork in the data directory's artwork store
// (named by its id, holding "original.<ext>", "thumb.png" and sometimes "preview.png") plus one
// `artwork` row. File work holds no lock; the two row operations take the database lock for
// their one statement each.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "image/decode.h"
#include "image/raster.h"
#include "models/artwork.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::artwork {

class ArtworkService;

inline constexpr std::uint32_t thumb_max_side = 512;
inline constexpr std::uint32_t preview_max_side = 2048;
inline constexpr double assumed_dpi = 300.0;
// The largest picture file an import reads; a larger one is refused from its size alone.
inline constexpr std::uint64_t artwork_file_limit = 268'435'456;  // 256 MiB
// A new artwork's folder is written as ".staging-<id>", then renamed to its id.
inline constexpr std::string_view staging_prefix = ".staging-";
// A deleted artwork's folder is renamed to ".deleting-<id>" before its row goes, then removed.
inline constexpr std::string_view deleting_prefix = ".deleting-";
// Start-up leaves younger leftovers alone: an import may still be writing them.
inline constexpr std::chrono::seconds sweep_min_age{5 * 60};

// Imports the file at `path` into a new folder under `store_root` (created when missing): checks
// and decodes it, measures it and writes the stored files, which reach storage under a staging
// name before the folder takes its id. Touches no database; the caller inserts the row or removes
// the folder again.
Result<models::ArtworkRecord> import_artwork_from_path(const std::filesystem::path& path,
                                                       const std::filesystem::path& store_root);

// "import_artwork": the file at `path_text` into the store with its row, or the earlier artwork of
// the same content. The file is read once. Failures to read or import it also go to the activity
// log ("Artwork hashing failed for ..", "Artwork import failed for ..").
Result<models::ArtworkRecord> import_artwork_file(ArtworkService& service, const std::string& path_text);

// Stages `bytes` as `file_name` in `staging_dir`, imports them into the service's store and
// inserts the row. The record's source path names the stored "original.png" unless `finish`,
// called before the row is inserted, sets other values. The staging folder is always removed. A
// file name that is empty, ".", ".." or holds a "/" is refused.
Result<models::ArtworkRecord> import_artwork_from_memory(
    ArtworkService& service, const std::filesystem::path& staging_dir, std::string_view file_name,
    std::span<const std::uint8_t> bytes, const std::function<void(models::ArtworkRecord&)>& finish = {});

// import_artwork_from_memory for bytes the caller holds and has hashed (`sha256`): they are lent
// to the decode (and hold the same bytes afterwards), the hash is not taken again, and nothing is
// written under `staging_dir`, which only names the file for the record (its name, its source
// path before `finish`). The same files, record and refusals as import_artwork_from_memory.
Result<models::ArtworkRecord> import_hashed_bytes(
    ArtworkService& service, const std::filesystem::path& staging_dir, std::string_view file_name,
    std::span<std::uint8_t> bytes, const std::string& sha256,
    const std::function<void(models::ArtworkRecord&)>& finish = {});

// The thumbnail and preview files the import writes for an 8-bit RGBA PNG, made from its pixels
// before the PNG itself exists, so that the two may be made while it is being encoded.
struct ScaledCopies {
    std::uint32_t pixels_per_metre = 0;  // the resolution (pHYs, both axes) they were made for
    std::vector<std::uint8_t> thumb;
    std::optional<std::vector<std::uint8_t>> preview;  // none where the original serves as preview
};

// The files the import writes beside a PNG of `pixels` whose pHYs chunk gives `dpi`, the two made
// side by side. Failure: a resolution no pHYs chunk holds (InvalidInput), libvips's (Image).
Result<ScaledCopies> make_scaled_copies(const image::RgbaRaster& pixels, double dpi);

// import_artwork_from_memory for PNG bytes the caller has just encoded from `pixels` (8-bit
// RGBA): the import measures and scales those pixels instead of decoding the file again, and
// stores the same files and record as it would from the bytes alone. `copies`, when given, hands
// over the thumbnail and preview made from the same pixels (make_scaled_copies), waiting for them
// if need be; the import writes them instead of making its own, unless it gets none or they were
// made for another resolution than the file's.
Result<models::ArtworkRecord> import_encoded_png(
    ArtworkService& service, const std::filesystem::path& staging_dir, std::string_view file_name,
    std::span<const std::uint8_t> bytes, const image::RgbaRaster& pixels,
    const std::function<void(models::ArtworkRecord&)>& finish = {},
    const std::function<const ScaledCopies*()>& copies = {});

// A new folder name "<prefix>-<uuid v4>" in the system's temporary folder (not created).
std::filesystem::path new_staging_dir(std::string_view prefix);

// The stem of an artwork's file name for the names of copies made from it: the last path
// component without its last extension (a leading dot starts none), or "artwork" when empty.
std::string copy_stem(std::string_view file_name);

// Removes what an interrupted import or deletion left in the store: staging folders, deleting
// folders whose artwork has no row, and artwork folders that no row names, each only once it is
// older than `min_age`. A deleting folder whose artwork still has its row is renamed back at once.
// Returns how many it removed; failures are logged, never fatal.
std::size_t sweep_artwork_store(const std::filesystem::path& store_root, db::Connection& db,
                                std::chrono::seconds min_age);

// The refusal of an artwork whose stored original no longer hashes to its row's `sha256`
// (`computed`): InvalidInput naming the file and both hashes.
AppError corrupt_store_error(const models::ArtworkRecord& record, std::string_view computed);

// An artwork's stored original, read whole.
struct StoredOriginal {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// The whole stored original of `record`, checked against its hash before anything reads it:
// the lookup's errors, an I/O error for a failed read, `corrupt_store_error` for other bytes.
Result<StoredOriginal> read_verified_original(const platform::DataLayout& layout,
                                              const models::ArtworkRecord& record);

// The picture of an artwork's stored original (its `bytes`), decoded as the import decoded it:
// the format told by the content, turned upright as the record says the import turned it.
// Failure: the decoder's Image error.
Result<image::DecodedImage> decode_stored_original(const models::ArtworkRecord& record,
                                                   std::span<const std::uint8_t> bytes);

// Removes store_root/<id> with everything in it; the id must be a hyphenated UUID. A missing
// folder is success.
Status remove_artwork_dir(const std::filesystem::path& store_root, std::string_view id);

}  // namespace quorvex::artwork
