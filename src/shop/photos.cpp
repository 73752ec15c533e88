/*
 * Builds photo paths from an entry id and a file name, checking both as plain text before either
 * is joined to the layout's photo folder. The file path is built on top of the folder path, so the
 * id check sits in one place. Filling in an event's photos takes the same route, but turns a
 * refusal into an absent path.
 */
#include "shop/photos.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/data_layout.h"

namespace quorvex::shop {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The hyphenated form 8-4-4-4-12 of lower-case hexadecimal digits: the one form the program
// writes, so a folder name never differs from its entry's id by letter case.
bool parses_as_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23; with the last 12
        // digits that makes 36 characters.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

// Works from a list of allowed characters, so slashes, backslashes, colons and capitals are
// refused: "a1.jpg" passes, "A1.jpg" and "a/b.jpg" do not.
bool is_safe_photo_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const bool ok = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> photo_path_text(const platform::DataLayout& layout, std::string_view event_id,
                                           std::string_view file) {
    auto path = maintenance_photo_path(layout, event_id, file);
    if (!path) return std::nullopt;
    return lossy_utf8(path->string());
}

}  // namespace

Result<std::filesystem::path> maintenance_photo_path(const platform::DataLayout& layout,
                                                     std::string_view event_id, std::string_view file) {
    if (!is_safe_photo_name(file))
        return fail(AppError::invalid_input(fmt::format("Invalid photo file name: {}", file)));
    auto dir = maintenance_photos_dir(layout, event_id);
    if (!dir) return dir;
    // Joining with an absolute right-hand path would replace the folder; the name check has
    // already ruled out separators.
    return *dir / std::string(file);
}

Result<std::filesystem::path> maintenance_photos_dir(const platform::DataLayout& layout,
                                                     std::string_view event_id) {
    if (!parses_as_uuid(event_id)) {
        return fail(
            AppError::invalid_input(fmt::format("Invalid maintenance record or photo id: {}", event_id)));
    }
    return layout.maintenance_photos() / std::string(event_id);
}

// Needs `event.id` filled in first. File and thumbnail are resolved separately, so one bad name
// leaves the other path intact.
void resolve_event_photo_paths(const platform::DataLayout& layout, models::MaintenanceEvent& event) {
    for (auto& photo : event.photos) {
        photo.file_path = photo_path_text(layout, event.id, photo.file);
        photo.thumb_path = photo_path_text(layout, event.id, photo.thumb);
    }
}

}  // namespace quorvex::shop
