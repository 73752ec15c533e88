#pragma once
// The artwork row lookup, its row mapping with the pure-white census, and the original file of
// an artwork in the managed artwork store (its folder and the original's stem are the layout's).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "db/connection.h"
#include "models/artwork.h"
#include "platform/data_layout.h"

namespace quorvex::db {

inline constexpr std::string_view artwork_columns =
    "id, file_name, source_path, format, width_px, height_px, dpi_x, dpi_y, dpi_assumed, has_alpha, "
    "file_size_bytes, sha256, thumb_path, preview_path, imported_at, pw_non_transparent_px, "
    "pw_pure_white_px, pw_near_white_px, pw_near_white_min, orientation";

// Maps one row of `artwork_columns`. A damaged census is logged and reported as not measured;
// every other column that breaks the reading rules is the Database error. The original's path is
// the stored original found in the folder of the row's thumbnail (or preview), none without one.
Result<models::ArtworkRecord> artwork_row_to_record(const Row& row);

// The census from its four optional columns (non-transparent, pure white, near white, floor):
// present only when all four are and they are in range; otherwise none, with a warning unless
// all four are absent (never measured).
std::optional<models::ArtworkPureWhite> pure_white_census_from_columns(
    std::string_view artwork_id, const std::array<std::optional<std::int64_t>, 4>& columns);

// NotFound "artwork '<id>'" when no row has the id; any text is looked up as it is. Takes the lock
// for the one query; the caller must not hold it.
Result<models::ArtworkRecord> get_artwork_row(Guarded<Connection>& db, std::string_view id);

// Accepts exactly the 36-character hyphenated UUID form in lower case; InvalidInput "Invalid artwork id:
// <id>".
Status validate_artwork_id(std::string_view id);

// The artwork's original in the store: the regular file (links followed) in the artwork's folder
// whose stem is exactly "original", the first in path order when there are several. The id is
// validated first, so it can never name a folder outside the store.
Result<std::filesystem::path> resolve_staged_original(const platform::DataLayout& layout,
                                                      std::string_view id);

// Writes the four census columns of one artwork together (the floor as stored in the census).
// NotFound "artwork '<id>'" when no row has the id. Takes the lock for the one statement.
Status store_pure_white_census(Guarded<Connection>& db, std::string_view id,
                               const models::ArtworkPureWhite& census);

// Every artwork, newest import first (rows of one instant in reverse insertion order). The first
// row that cannot be read fails the whole list.
Result<std::vector<models::ArtworkRecord>> list_artwork_rows(Guarded<Connection>& db);

// The newest artwork with that content hash (rows of one instant: the last inserted), or none.
// Takes the lock for the one query.
Result<std::optional<models::ArtworkRecord>> find_artwork_by_sha256(Guarded<Connection>& db,
                                                                    std::string_view sha256);

// Inserts the artwork's row with its census columns (null when not measured). Takes the lock for
// the one statement.
Status insert_artwork_row(Guarded<Connection>& db, const models::ArtworkRecord& record);

// The ids of every artwork row, on a connection whose lock the caller holds.
Result<std::set<std::string>> list_artwork_ids(Connection& conn);

// Under one hold of the database lock: NotFound for an unknown id, InvalidInput naming every
// job (in queue order) that still uses the artwork, otherwise `before_delete` runs (still under
// the lock; its failure keeps the row) and the row is deleted. Files are the caller's.
Status delete_unused_artwork_row(Guarded<Connection>& db, std::string_view id,
                                 const std::function<Status()>& before_delete = {});

}  // namespace quorvex::db
