#pragma once
// Where the maintenance log's photo files live: "maintenance-photos/<entry id>/<file>" in the data
// folder. A path is made only from names that cannot leave that folder.
#include <filesystem>

#include <string_view>
#include "platform/data_layout.h"

#include "base/app_error.h"
#include "models/shop.h"

namespace quorvex::shop {

// "<data_dir>/maintenance-photos/<event id>": "Invalid maintenance record or photo id: .." for an
// event id that is not a UUID in canonical lower-case form. Never looks at the disk.
Result<std::filesystem::path> maintenance_photos_dir(const platform::DataLayout& layout,
                                                     std::string_view event_id);

// "<data_dir>/maintenance-photos/<event id>/<file>". InvalidInput "Invalid photo file name: .."
// for an empty name, one with a character other than - . 0-9 a-z, or one holding ".."; and
// then maintenance_photos_dir's refusal of the event id. Never looks
// at the disk.
Result<std::filesystem::path> maintenance_photo_path(const platform::DataLayout& layout,
                                                     std::string_view event_id, std::string_view file);

// Sets each photo's file and thumbnail paths, or leaves them absent where no path can be made.
void resolve_event_photo_paths(const platform::DataLayout& layout, models::MaintenanceEvent& event);

}  // namespace quorvex::shop
