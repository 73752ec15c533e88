// The maintenance log's photos: attaching a photo of the work to an entry, and measuring a
// photographed nozzle check. The files go into the entry's folder first, the entry's document
// last, so a failure never lists a photo without its files.
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/record.h"
#include "base/time.h"
#include "db/maintenance_repo.h"
#include "image/decode.h"
#include "shop/nozzle.h"
#include "shop/photos.h"
#include "shop/service.h"

namespace quorvex::shop {
namespace {

namespace fs = std::filesystem;

// 40 * 1024 * 1024 bytes. The same bound holds for reading, for camera stills, for writing and for
// reading back, so a photo that was accepted can be opened again for measuring.
constexpr std::uint64_t photo_limit = 41943040;
constexpr std::uint32_t thumb_side = 512;

struct PhotoFormat {
    image::ImageFormat format;
    std::string_view extension;
};

// Goes by the leading bytes, never by a file name. The size test must come before the indexing, as
// the input may be empty or shorter than three bytes; such input gives nullopt, like an unknown
// format.
std::optional<PhotoFormat> photo_format(std::span<const std::uint8_t> bytes) {
    if (has_png_signature(bytes)) return PhotoFormat{image::ImageFormat::Png, "png"};
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return PhotoFormat{image::ImageFormat::Jpeg, "jpg"};
    }
    return std::nullopt;
}

// The photo file at `path`: only a regular file (a FIFO or device would block or never end), at
// most 40 MiB from its size before a byte is read and again while it is read.
Result<std::vector<std::uint8_t>> read_photo_file(const std::string& path) {
    auto bytes = read_whole_file_bytes(path, photo_limit);
    if (!bytes) {
        return fail(
            file_read_error(path, bytes.error(), AppError::invalid_input("The photo is larger than 40 MB.")));
    }
    return std::move(*bytes);
}

// Used while another error is being returned: the error_code overload reports a failed removal
// without throwing, and dropping it lets the caller's own error through.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// Scans the full list of events, so a failure to list comes back as that error and only a
// completed scan gives "not found". The list is local, which is why the match can be moved out.
Result<models::MaintenanceEvent> ShopService::find_maintenance_event(std::string_view id) const {
    auto events = list_maintenance_events();
    if (!events) return fail(events.error());
    for (auto& event : *events) {
        if (event.id == id) return std::move(event);
    }
    return fail(AppError::not_found(fmt::format("Maintenance record {} was not found.", id)));
}

// Checks run from cheap to costly, and nothing is written until the photo has decoded. From then
// on each failing step takes back the files written before it.
Result<models::MaintenanceEvent> ShopService::attach_maintenance_photo(
    std::string_view event_id, const std::optional<std::string>& path,
    const std::optional<std::vector<std::uint8_t>>& bytes, std::string_view source) const {
    // Equal has_value results mean both were given or neither was; both cases are refused, so
    // exactly one source remains below.
    if (path.has_value() == bytes.has_value()) {
        return fail(AppError::invalid_input("Give either a photo file or a camera still, not both."));
    }
    std::vector<std::uint8_t> read;
    if (path) {
        auto file = read_photo_file(*path);
        if (!file) return fail(file.error());
        read = std::move(*file);
    }
    // A view, not a copy: it points into the local buffer for a file and into the caller's vector
    // for a still, so neither may change while it is in use.
    const std::span<const std::uint8_t> photo = path ? std::span<const std::uint8_t>(read) : *bytes;

    // Keyed by the entry and held until return, so attaching and measuring on one entry take
    // turns. It is taken after the file was read, so slow storage does not keep others waiting.
    const auto held = photo_locks_->lock(std::string(event_id));
    auto event = find_maintenance_event(event_id);
    if (!event) return fail(event.error());
    const std::string added_at = now_rfc3339();
    if (source != "IMPORTED" && source != "CAMERA") {
        return fail(AppError::invalid_input(fmt::format("Unknown photo source \"{}\".", source)));
    }
    // A file was already held to the limit while it was read; here the limit catches camera
    // stills, and the empty test catches both.
    if (photo.empty() || photo.size() > photo_limit) {
        return fail(AppError::invalid_input("The photo must be a PNG or JPEG file of at most 40 MB."));
    }
    const auto format = photo_format(photo);
    if (!format) return fail(AppError::invalid_input("Only PNG and JPEG photos can be attached."));
    // A matching signature says nothing about the rest of the data, so the whole photo is decoded
    // before anything is stored. The decoded image then supplies the thumbnail and the recorded
    // dimensions.
    auto image = image::decode_image_bytes(photo, format->format);
    if (!image) {
        return fail(
            AppError::invalid_input(fmt::format("The photo could not be read: {}", image.error().payload())));
    }
    auto folder = maintenance_photos_dir(layout_, event_id);
    if (!folder) return fail(folder.error());
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(AppError::io_errno(ec.value()));

    models::MaintenancePhoto entry;
    // Both file names derive from this new id: an id of X with a JPEG gives X.jpg and X-thumb.png.
    // Attaching the same photo twice therefore makes two separate entries.
    entry.id = new_uuid_v4();
    entry.file = fmt::format("{}.{}", entry.id, format->extension);
    entry.thumb = fmt::format("{}-thumb.png", entry.id);
    const fs::path file_path = *folder / entry.file;
    const fs::path thumb_path = *folder / entry.thumb;
    const ExportKind kind{format->extension, "photo", "the maintenance photo store"};
    // Stores the bytes as received, not a re-encoding, so the sha256 taken from them below
    // describes the stored file.
    if (auto written = write_export_atomic(file_path.native(), photo, photo_limit, kind); !written) {
        return fail(written.error());
    }
    if (auto thumb = image::encode_scaled_png(*image, thumb_side, thumb_path); !thumb) {
        remove_quietly(file_path);
        return fail(thumb.error());
    }
    entry.source = std::string(source);
    entry.width = image->width();
    entry.height = image->height();
    entry.sha256 = sha256_hex(photo);
    entry.added_at = added_at;

    // The stored list is extended as stored: entries this version cannot read stay.
    auto stored = db::maintenance_photos_to_value({entry});
    if (!stored) return fail(stored.error());
    // The edit works on the stored JSON list in place. One entry was converted, so index 0 is the
    // new photo.
    auto listed = db::edit_maintenance_photos(db_, event_id, [&](json::Value& photos) -> Status {
        photos.push_back(std::move((*stored)[0]));
        return {};
    });
    if (!listed) {
        // No reader would ever list these files, and nothing else would delete them.
        remove_quietly(file_path);
        remove_quietly(thumb_path);
        return fail(listed.error());
    }
    return find_maintenance_event(event_id);
}

// Measures the nozzle rows on an attached photo and stores the result with it. All reading,
// decoding and measuring comes before the single edit, so a failure on the way leaves the entry as
// it was.
Result<models::MaintenanceEvent> ShopService::analyze_nozzle_photo(
    std::string_view event_id, std::string_view photo_id,
    const std::vector<models::NozzleRowInput>& rows) const {
    const auto held = photo_locks_->lock(std::string(event_id));
    auto event = find_maintenance_event(event_id);
    if (!event) return fail(event.error());
    // Two layers: the outer result fails when the lookup itself fails, the inner one is empty when
    // the entry has no such photo.
    auto photo = db::find_stored_maintenance_photo(db_, event_id, photo_id);
    if (!photo) return fail(photo.error());
    if (!*photo) return fail(AppError::not_found(fmt::format("Photo {} is not on this record.", photo_id)));
    auto file = maintenance_photo_path(layout_, event_id, (*photo)->file);
    if (!file) return fail(file.error());

    const auto unreadable = [](std::string_view why) {
        return AppError::invalid_input(fmt::format("The stored photo could not be read: {}", why));
    };
    // The format follows the stored name's extension, as the photo was stored.
    std::optional<image::ImageFormat> format;
    // The comparison is case-sensitive, which fits the lower-case "png" and "jpg" that attaching
    // writes.
    if (file->extension() == ".png") format = image::ImageFormat::Png;
    if (file->extension() == ".jpg") format = image::ImageFormat::Jpeg;
    if (!format) return fail(unreadable("its file name ends in neither .png nor .jpg"));
    auto bytes = read_whole_file_bytes(*file, photo_limit);
    if (!bytes) {
        const AppError why =
            file_read_error(*file, bytes.error(), AppError::io("the file is larger than 40 MB"));
        return fail(unreadable(why.payload()));
    }
    auto image = image::decode_image_bytes(*bytes, *format);
    if (!image) return fail(unreadable(image.error().payload()));
    // clear() alone keeps the capacity; shrink_to_fit() asks for up to 40 MiB of encoded data to
    // be given back before the measuring, which needs only the decoded image.
    bytes->clear();
    bytes->shrink_to_fit();

    models::NozzleAnalysis analysis;
    analysis.measured_at = now_rfc3339();
    analysis.method = std::string(nozzle_method);
    auto results = analyze_nozzle_rows(*image, rows);
    if (!results) return fail(results.error());
    analysis.rows = std::move(*results);

    // Only the measured photo's "analysis" changes; every other element stays as stored.
    const json::Value stored_analysis = json::to_value(analysis);
    auto written = db::edit_maintenance_photos(db_, event_id, [&](json::Value& photos) -> Status {
        for (json::Value& element : photos) {
            // Stored elements can have any shape, so one that is not an object, or whose id is
            // missing or not a string, is passed over rather than read.
            const auto id = element.is_object() ? element.find("id") : element.end();
            if (element.is_object() && id != element.end() && id->is_string() &&
                id->get<std::string>() == photo_id) {
                // Assigning replaces an earlier analysis, so measuring again keeps only the latest
                // result.
                element["analysis"] = stored_analysis;
                return {};
            }
        }
        return fail(AppError::not_found(fmt::format("Photo {} is not on this record.", photo_id)));
    });
    if (!written) return fail(written.error());
    return find_maintenance_event(event_id);
}

}  // namespace quorvex::shop
