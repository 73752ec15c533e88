#pragma once
// Deleting an artwork: its row only when no job uses it, and its folder in the store, ordered so
// that a failure never leaves a row without its files.
#include <functional>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::state {
struct AppCtx;
}

namespace quorvex::artwork {

// Under one hold of the database lock: NotFound for an unknown id, InvalidInput naming every
// job (in queue order) that still uses the artwork, otherwise `before_delete` runs (still under
// the lock; its failure keeps the row) and the row is deleted. Files are the caller's.
Status delete_artwork_guarded(Guarded<db::Connection>& db, std::string_view id,
                              const std::function<Status()>& before_delete = {});

// The whole deletion: the id is checked before anything is read; once the guard allows it, the
// artwork's folder is renamed out of the way (".deleting-<id>") before the row goes, and renamed
// back when the row cannot be deleted. Removing the renamed folder happens after the row is gone;
// if that fails the deletion still succeeds, the failure is written to the activity log and the
// start-up sweep removes the leftover.
Status delete_artwork(state::AppCtx& ctx, std::string_view id);

}  // namespace quorvex::artwork
