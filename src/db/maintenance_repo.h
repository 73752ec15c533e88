#pragma once
// The maintenance log's table: entries of printer care with their photos. The printer id, the
// operator and the photos live in the `data_json` object ("machine", "operator", "photos"); the
// paths of the photo files are never stored.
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

// The entry as the replies carry it.
void serialize_maintenance_event(json::Writer& writer, const models::MaintenanceEvent& event);

}  // namespace quorvex::db
