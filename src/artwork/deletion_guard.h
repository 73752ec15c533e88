#pragma once
// Deleting an artwork row only when no job uses it.
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::artwork {

// Under one hold of the database lock: NotFound for an unknown id, InvalidInput naming every
// job (in queue order) that still uses the artwork, otherwise the row is deleted. Files are left
// to remove_artwork_dir.
Status delete_artwork_guarded(Guarded<db::Connection>& db, std::string_view id);

}  // namespace quorvex::artwork
