#pragma once
// The maintenance log's table: entries of printer care with their photos. The printer id, the
// operator and the photos live in the `data_json` object ("machine", "operator", "photos"); the
// paths of the photo files are never stored.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/json.h"
#include "db/row_reader.h"
#include "models/shop.h"

namespace quorvex::db {

// Inserts a new entry without photos: its operator and printer id go into `data_json`
// ("operator", "machine"; NULL when it has neither). Takes the lock for the insert only.
Status insert_maintenance_event_row(Database& db, const models::MaintenanceEvent& event);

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

// The stored form of the photos: the records without their resolved paths.
Result<json::Value> maintenance_photos_to_value(const std::vector<models::MaintenancePhoto>& photos);

// Rewrites the stored "photos" array of entry `id` in place, under the connection's lock from the
// read to the write: `edit` gets the array as stored (empty when the key is missing or holds no
// array), so elements this version cannot read are kept as they are. Every other key stays. No
// row is the not-found error "Maintenance record <id> was not found."; a document that is not a
// JSON object is the message "Maintenance record <id> has corrupt data_json; the photo was not
// attached." and nothing is written; a failed `edit` writes nothing either.
Status edit_maintenance_photos(Database& db, std::string_view id,
                               const std::function<Status(json::Value& photos)>& edit);

// The first stored photo of entry `id` whose "id" is `photo_id`, read on its own, so a damaged
// neighbour does not hide it; none when there is no such readable photo.
Result<std::optional<models::MaintenancePhoto>> find_stored_maintenance_photo(Database& db,
                                                                              std::string_view id,
                                                                              std::string_view photo_id);

// The entry as the replies carry it.
void serialize_maintenance_event(json::Writer& writer, const models::MaintenanceEvent& event);

}  // namespace quorvex::db
