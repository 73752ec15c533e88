/*
 * Turns a chosen path into picture bytes through three gates, cheapest first: the extension, a
 * bounded read, then the first bytes of what was read. A failure at any gate becomes one of three
 * fixed messages, so the cause reported by the file read goes no further.
 */
#include "ai/fill_picture.h"

#include <variant>

#include "base/file_read.h"
#include "base/text.h"
#include "image/format.h"

namespace quorvex::ai {
namespace {

AppError refused(std::string_view text) {
    return AppError::message(std::string(text));
}

bool accepted_extension(std::string_view path) {
    const auto extension = path_extension(path);
    if (!extension) return false;
    const std::string lower = ascii_lower(*extension);
    return lower == "png" || lower == "jpg" || lower == "jpeg" || lower == "webp";
}

bool accepted_content(const std::vector<std::uint8_t>& bytes) {
    const auto format = image::sniff_format(bytes);
    if (!format) return false;
    // The sniffed format is a variant; get_if gives null when it holds another type, and that
    // content is refused too.
    const auto* kind = std::get_if<image::ImageFormat>(&*format);
    return kind && (*kind == image::ImageFormat::Png || *kind == image::ImageFormat::Jpeg ||
                    *kind == image::ImageFormat::WebP);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_fill_picture(std::string_view path) {
    if (!accepted_extension(path)) return fail(refused(fill_picture_wrong_kind));
    auto bytes = read_whole_file_bytes(std::string(path), fill_picture_limit);
    if (!bytes) {
        switch (bytes.error().kind) {
            case FileReadError::Kind::Folder:
            case FileReadError::Kind::NotRegular:
                return fail(refused(fill_picture_wrong_kind));
            case FileReadError::Kind::TooLarge:
                return fail(refused(fill_picture_too_large));
            case FileReadError::Kind::Open:
            case FileReadError::Kind::Read:
                return fail(refused(fill_picture_unreadable));
        }
        // Reached only when no case matches; without this return the code below would use a result
        // that holds no bytes.
        return fail(refused(fill_picture_unreadable));
    }
    if (!accepted_content(*bytes)) return fail(refused(fill_picture_wrong_kind));
    return std::move(*bytes);
}

}  // namespace quorvex::ai
