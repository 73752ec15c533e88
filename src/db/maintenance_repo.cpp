/*
 * Stores and reads the maintenance log, splitting each entry between plain columns and one JSON
 * document. The insert puts the operator and printer into that document and leaves the event's
 * photos out; edit_maintenance_photos writes those, reading, changing and storing the document
 * under one lock. The listing copies raw rows under the lock and hands them to
 * parse_maintenance_event_data once it is released. Strictness differs by path: the listing
 * accepts valid JSON that is not an object, the photo lookup finds no photo in a document it
 * cannot use, and the edit refuses to overwrite one.
 */
#include "db/maintenance_repo.h"

#include "base/record.h"

namespace quorvex::db {

Status insert_maintenance_event_row(Database& db, const models::MaintenanceEvent& event) {
    // A map keeps the members in byte order of their names: "machine", "operator", "photos".
    json::Value data = json::Value::object();
    // An absent member gets no key at all, not a JSON null, so data.empty() below can tell that
    // nothing was set. An event with only the operator "A" is stored as {"operator":"A"}.
    if (event.operator_name) data["operator"] = *event.operator_name;
    if (event.printer_id) data["machine"] = *event.printer_id;
    const SqlValue data_json = data.empty() ? SqlValue(nullptr) : SqlValue(json::write(data));

    auto conn = db.lock();
    // The printer_id column is written as NULL because it references the printers table, which
    // nothing fills; with foreign keys enforced, any other value would be refused. The event's
    // printer id is kept under "machine" instead.
    auto done = conn->execute(
        "INSERT INTO maintenance_events (id, printer_id, event_type, description, data_json, occurred_at) "
        "VALUES (?1, NULL, ?2, ?3, ?4, ?5)",
        {event.id, event.event_type, event.notes, data_json, event.occurred_at});
    if (!done) return fail(done.error());
    return {};
}

Result<models::MaintenanceEvent> parse_maintenance_event_data(std::string id, std::string event_type,
                                                              std::string description,
                                                              const std::optional<std::string>& data_json,
                                                              std::string occurred_at) {
    models::MaintenanceEvent event;
    event.id = std::move(id);
    event.event_type = std::move(event_type);
    event.notes = std::move(description);
    event.occurred_at = std::move(occurred_at);
    // A NULL column is an entry with no operator, printer or photos, not a damaged one.
    if (!data_json) return event;
    auto data = json::parse_node(*data_json);
    if (!data) {
        return fail(AppError::message(fmt::format(
            "Maintenance record {} has corrupt data_json ({}); refusing to return partial shop records.",
            event.id, AppError::serialization(data.error()).message())));
    }
    // Text such as [] or 3 is valid JSON, so the entry is returned with its plain columns only;
    // the error above is for text that does not parse.
    if (data->kind != json::Node::Kind::Object) return event;
    auto text_member = [&](std::string_view key) -> std::optional<std::string> {
        const json::Node* member = data->find(key);
        if (!member || member->kind != json::Node::Kind::String) return std::nullopt;
        return std::string(member->string());
    };
    event.operator_name = text_member("operator");
    event.printer_id = text_member("machine");
    if (const json::Node* photos = data->find("photos"); photos && photos->is_array()) {
        // The array is read as a whole: one photo that does not fit the record leaves the entry
        // with no photos, though find_stored_maintenance_photo can still return its readable
        // neighbours.
        auto read = json::from_node<std::vector<models::MaintenancePhoto>>(*photos);
        if (read) event.photos = std::move(*read);
    }
    return event;
}

Result<std::vector<models::MaintenanceEvent>> list_maintenance_event_rows(Database& db) {
    struct RawEvent {
        std::string id, event_type, description;
        std::optional<std::string> data_json;
        std::string occurred_at;
    };
    // The lambda ends the lock's scope before any JSON is parsed, so other users of the connection
    // wait for the query alone.
    Result<std::vector<RawEvent>> raws = [&] {
        auto conn = db.lock();
        // occurred_at is TEXT and sorts as text, so newest first holds only while the times share
        // one format. The id is a TEXT key, which leaves SQLite's implicit rowid to break ties by
        // insertion.
        return query_all_on(*conn,
                            "SELECT id, event_type, description, data_json, occurred_at\nFROM "
                            "maintenance_events\nORDER BY occurred_at DESC, rowid DESC",
                            {}, [](const Row& row) -> Result<RawEvent> {
                                RawEvent raw;
                                // The reader is given no column names, so these calls must stay in
                                // the order of the SELECT list. A failed column is kept in r.error
                                // and checked once after the last read.
                                ColumnReader r{row};
                                r.text(raw.id);
                                r.text(raw.event_type);
                                r.text(raw.description);
                                r.optional_text(raw.data_json);
                                r.text(raw.occurred_at);
                                if (r.error) return fail(*r.error);
                                return raw;
                            });
    }();
    if (!raws) return fail(raws.error());
    std::vector<models::MaintenanceEvent> events;
    events.reserve(raws->size());
    for (auto& raw : *raws) {
        auto event = parse_maintenance_event_data(std::move(raw.id), std::move(raw.event_type),
                                                  std::move(raw.description), raw.data_json,
                                                  std::move(raw.occurred_at));
        if (!event) return fail(event.error());
        events.push_back(std::move(*event));
    }
    return events;
}

Result<json::Value> maintenance_photos_to_value(const std::vector<models::MaintenancePhoto>& photos) {
    // The paths are cleared on a copy, because the caller's photos keep theirs.
    std::vector<models::MaintenancePhoto> stored = photos;
    for (auto& photo : stored) {
        photo.file_path.reset();
        photo.thumb_path.reset();
    }
    // JSON has no form for NaN or infinity, so such a number is refused by member name before
    // anything is written as text.
    if (auto member = json::non_finite_member(stored)) {
        return fail(
            AppError::serialization(fmt::format("photo member `{}` must be a finite number", *member)));
    }
    auto value = json::parse(json::to_text(stored));
    if (!value) return fail(AppError::serialization(value.error()));
    return std::move(*value);
}

namespace {

AppError record_not_found(std::string_view id) {
    return AppError::not_found(fmt::format("Maintenance record {} was not found.", id));
}

// The stored document of entry `id` on a locked connection: none for a NULL column.
Result<std::optional<std::string>> stored_event_document(Connection& conn, std::string_view id) {
    auto stmt = conn.prepare("SELECT data_json FROM maintenance_events WHERE id = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind(1, std::string(id)); !bound) return fail(bound.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    // No row is an error here, while a row with a NULL column returns an empty optional; callers
    // rely on telling the two apart.
    if (!*more) return fail(record_not_found(id));
    std::optional<std::string> data;
    ColumnReader r{stmt->row()};
    r.optional_text(data);
    if (r.error) return fail(*r.error);
    return data;
}

}  // namespace

Status edit_maintenance_photos(Database& db, std::string_view id,
                               const std::function<Status(json::Value& photos)>& edit) {
    // The lock lives until the function returns, so two edits of one entry cannot overwrite each
    // other's photos. The edit callback runs inside it and must not call functions that take this
    // lock themselves.
    auto conn = db.lock();
    auto stored = stored_event_document(*conn, id);
    if (!stored) return fail(stored.error());
    json::Value data = json::Value::object();
    if (*stored) {
        auto parsed = json::parse(**stored);
        if (!parsed || !parsed->is_object()) {
            return fail(AppError::message(
                fmt::format("Maintenance record {} has corrupt data_json; the photo was not attached.", id)));
        }
        data = std::move(*parsed);
    }
    json::Value photos = json::Value::array();
    // A "photos" value of another type is not handed to the callback and is replaced afterwards:
    // with {"photos":"x"} the callback gets [] and its result overwrites "x".
    if (auto it = data.find("photos"); it != data.end() && it->is_array()) photos = std::move(*it);
    if (auto edited = edit(photos); !edited) return fail(edited.error());
    data["photos"] = std::move(photos);
    // A successful edit always writes, so a NULL column becomes {"photos":[]} even when the
    // callback adds nothing.
    auto done = conn->execute("UPDATE maintenance_events SET data_json = ?1 WHERE id = ?2",
                              {json::write(data), std::string(id)});
    if (!done) return fail(done.error());
    return {};
}

Result<std::optional<models::MaintenancePhoto>> find_stored_maintenance_photo(Database& db,
                                                                              std::string_view id,
                                                                              std::string_view photo_id) {
    auto stored = [&] {
        auto conn = db.lock();
        return stored_event_document(*conn, id);
    }();
    if (!stored) return fail(stored.error());
    if (!*stored) return std::optional<models::MaintenancePhoto>();
    auto data = json::parse_node(**stored);
    if (!data || data->kind != json::Node::Kind::Object) return std::optional<models::MaintenancePhoto>();
    const json::Node* photos = data->find("photos");
    if (!photos || !photos->is_array()) return std::optional<models::MaintenancePhoto>();
    for (std::size_t i = 0; i < photos->array_size(); ++i) {
        const json::Node element = photos->element(i);
        const json::Node* element_id =
            element.kind == json::Node::Kind::Object ? element.find("id") : nullptr;
        if (!element_id || element_id->kind != json::Node::Kind::String || element_id->string() != photo_id)
            continue;
        auto photo = json::from_node<models::MaintenancePhoto>(element);
        // A matching element that does not read as a photo does not end the search; a later
        // element with the same id can still be returned.
        if (photo) return std::optional<models::MaintenancePhoto>(std::move(*photo));
    }
    return std::optional<models::MaintenancePhoto>();
}

void serialize_maintenance_event(json::Writer& writer, const models::MaintenanceEvent& event) {
    json::write_to(writer, event);
}

}  // namespace quorvex::db
