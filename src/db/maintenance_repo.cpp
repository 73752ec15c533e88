#include "db/maintenance_repo.h"

#include "base/digest.h"
#include "base/record.h"
#include "base/time.h"
#include "base/utf8.h"
#include "platform/data_layout.h"

namespace quorvex::db {

namespace {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(trim_unicode_whitespace(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The hyphenated form 8-4-4-4-12 of hexadecimal digits, either case.
bool parses_as_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

bool is_safe_photo_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const bool ok = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> photo_path_text(const std::filesystem::path& data_dir, std::string_view event_id,
                                           std::string_view file) {
    auto path = maintenance_photo_path(data_dir, event_id, file);
    if (!path) return std::nullopt;
    return lossy_utf8(path->string());
}

}  // namespace

Result<models::MaintenanceEvent> insert_maintenance_event(Database& db, std::string_view event_type,
                                                          std::string notes, std::optional<std::string> operator_name,
                                                          std::optional<std::string> printer_id) {
    bool known = false;
    std::string expected;
    for (std::string_view t : models::maintenance_event_types) {
        known = known || t == event_type;
        if (!expected.empty()) expected += ", ";
        expected += t;
    }
    if (!known) {
        return fail(AppError::invalid_input(
            fmt::format("Unknown maintenance event type \"{}\" \u2014 expected one of: {}", event_type, expected)));
    }
    models::MaintenanceEvent event;
    event.id = new_uuid_v4();
    event.printer_id = trimmed_or_none(printer_id);
    event.event_type = std::string(event_type);
    event.notes = std::move(notes);
    event.operator_name = trimmed_or_none(operator_name);
    event.occurred_at = now_rfc3339();

    // A map keeps the members in byte order of their names: "machine", "operator", "photos".
    json::Value data = json::Value::object();
    if (event.operator_name) data["operator"] = *event.operator_name;
    if (event.printer_id) data["machine"] = *event.printer_id;
    const SqlValue data_json = data.empty() ? SqlValue(nullptr) : SqlValue(json::write(data));

    auto conn = db.lock();
    auto done = conn->execute(
        "INSERT INTO maintenance_events (id, printer_id, event_type, description, data_json, occurred_at) "
        "VALUES (?1, NULL, ?2, ?3, ?4, ?5)",
        {event.id, event.event_type, event.notes, data_json, event.occurred_at});
    if (!done) return fail(done.error());
    return event;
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
    if (!data_json) return event;
    auto data = json::parse_node(*data_json);
    if (!data) {
        return fail(AppError::message(
            fmt::format("Maintenance record {} has corrupt data_json ({}); refusing to return partial shop records.",
                        event.id, AppError::serialization(data.error()).message())));
    }
    if (data->kind != json::Node::Kind::Object) return event;
    auto text_member = [&](std::string_view key) -> std::optional<std::string> {
        const json::Node* member = data->find(key);
        if (!member || member->kind != json::Node::Kind::String) return std::nullopt;
        return member->string;
    };
    event.operator_name = text_member("operator");
    event.printer_id = text_member("machine");
    if (const json::Node* photos = data->find("photos"); photos && photos->is_array()) {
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
    Result<std::vector<RawEvent>> raws = [&] {
        auto conn = db.lock();
        return query_all_on(*conn,
                            "SELECT id, event_type, description, data_json, occurred_at\n"
                            "FROM maintenance_events\n"
                            "ORDER BY occurred_at DESC, rowid DESC",
                            {}, [](const Row& row) -> Result<RawEvent> {
                                RawEvent raw;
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

Result<std::filesystem::path> maintenance_photo_path(const std::filesystem::path& data_dir,
                                                     std::string_view event_id, std::string_view file) {
    if (!is_safe_photo_name(file)) return fail(AppError::invalid_input(fmt::format("Invalid photo file name: {}", file)));
    if (!parses_as_uuid(event_id)) {
        return fail(AppError::invalid_input(fmt::format("Invalid maintenance record or photo id: {}", event_id)));
    }
    return platform::DataLayout(data_dir).maintenance_photos() / std::string(event_id) / std::string(file);
}

void resolve_event_photo_paths(const std::filesystem::path& data_dir, models::MaintenanceEvent& event) {
    for (auto& photo : event.photos) {
        photo.file_path = photo_path_text(data_dir, event.id, photo.file);
        photo.thumb_path = photo_path_text(data_dir, event.id, photo.thumb);
    }
}

Result<json::Value> maintenance_photos_to_value(const std::vector<models::MaintenancePhoto>& photos) {
    std::vector<models::MaintenancePhoto> stored = photos;
    for (auto& photo : stored) {
        photo.file_path.reset();
        photo.thumb_path.reset();
    }
    if (auto member = json::non_finite_member(stored)) {
        return fail(AppError::serialization(fmt::format("photo member `{}` must be a finite number", *member)));
    }
    auto value = json::parse(json::to_text(stored));
    if (!value) return fail(AppError::serialization(value.error()));
    return std::move(*value);
}

void serialize_maintenance_event(json::Writer& writer, const models::MaintenanceEvent& event) {
    json::write_to(writer, event);
}

}  // namespace quorvex::db
