#pragma once
// The pure-white census of a stored artwork, measured again from its full-resolution original
// and kept in the artwork's row.
#include <string_view>

#include "base/app_error.h"
#include "models/artwork.h"

namespace quorvex::artwork {

class ArtworkService;

// Runs on the calling (blocking) thread: decodes the stored original, counts it and stores the
// census, then returns the row as stored. Failures leave the stored census as it was and are also
// written to the activity log as "measure_artwork_pure_white('<id>'): <error>".
Result<models::ArtworkRecord> measure_artwork_pure_white(ArtworkService& service, std::string_view id);

}  // namespace quorvex::artwork
