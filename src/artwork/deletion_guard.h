#pragma once
// Deleting an artwork: its row only when no job uses it, and its folder in the store, ordered so
// that a failure never leaves a row without its files.
#include <string_view>

#include "base/app_error.h"

namespace quorvex::artwork {
class ArtworkService;
}

namespace quorvex::artwork {

// The whole deletion: the id is checked before anything is read; once the row's guard
// (`db::delete_unused_artwork_row`) allows it, the artwork's folder is renamed out of the way
// (".deleting-<id>") before the row goes, and renamed back when the row cannot be deleted.
// Removing the renamed folder happens after the row is gone; if that fails the deletion fails
// with that I/O error (the row stays deleted), the failure is written to the activity log and the
// start-up sweep removes the leftover.
Status delete_artwork(ArtworkService& service, std::string_view id);

}  // namespace quorvex::artwork
