#pragma once
// The maintenance log: entries of printer care with their photos. The printer id, the operator and
// the photos live in the `data_json` object ("machine", "operator", "photos"); photo files live in
// "maintenance-photos/<entry id>/" of the data folder and their paths are never stored.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Refuses a type that is not exactly one of the ten, trims the operator and the printer id
// (blank ones count as absent), and inserts a new entry without photos. Takes the lock for the
// insert only.
Result<models::MaintenanceEvent> insert_maintenance_event(Database& db, std::string_view event_type,
                                                          std::string notes, std::optional<std::string> operator_name,
                                                          std::optional<std::string> printer_id);

// Every entry, newest first (the later insert first among equal times), without photo paths.
// One entry whose data_json is not JSON fails the whole list.
Result<std::vector<models::MaintenanceEvent>> list_maintenance_event_rows(Database& db);

// One row's values as an entry. A data_json that is not JSON is the message "Maintenance record
// <id> has corrupt data_json (<reader error>); refusing to return partial shop records.";
// members of the wrong type, and photos that do not read, are left out quietly.
Result<models::MaintenanceEvent> parse_maintenance_event_data(std::string id, std::string event_type,
                                                              std::string description,
                                                              const std::optional<std::string>& data_json,
                                                              std::string occurred_at);

// "<data_dir>/maintenance-photos/<event id>/<file>". InvalidInput "Invalid photo file name: .."
// for an empty name, one with a character other than - . 0-9 a-z, or one holding ".."; and
// "Invalid maintenance record or photo id: .." for an event id that is not a UUID. Never looks
// at the disk.
Result<std::filesystem::path> maintenance_photo_path(const std::filesystem::path& data_dir,
                                                     std::string_view event_id, std::string_view file);

// Sets each photo's file and thumbnail paths, or leaves them absent where no path can be made.
void resolve_event_photo_paths(const std::filesystem::path& data_dir, models::MaintenanceEvent& event);

// The stored form of the photos: the records without their resolved paths.
Result<json::Value> maintenance_photos_to_value(const std::vector<models::MaintenancePhoto>& photos);

// The entry as the replies carry it.
void serialize_maintenance_event(json::Writer& writer, const models::MaintenanceEvent& event);

}  // namespace quorvex::db
