/*
 * Keeps texture images and white masks as PNG files named by the SHA-256 of their content, so a
 * reference is a hash and equal content shares one file. Incoming bytes are checked for size,
 * format, decodability and pixel dimensions before they are hashed and written, and the caller
 * gets the hash to keep in its settings. Reads turn the hash back into a path. Nothing here counts
 * references: a separate sweep deletes files that no supplied settings name, once they are at
 * least a day old. Texture export stands apart from the store and copies a finished pair of files
 * out of the RIP cache.
 */
#include "artwork/image_store.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>
#include <variant>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "image/decode.h"
#include "image/format.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;
namespace {

// The kinds go along with each write_export_atomic call; texture_kind serves both the store and
// the export to a caller's path.
constexpr ExportKind texture_kind{"png", "texture file", "the texture export"};
constexpr ExportKind texture_notes_kind{"json", "texture notes", "the texture export"};
constexpr ExportKind white_mask_kind{"png", "white mask", "the white mask"};

// Error 2, for example, gives "No such file or directory (os error 2)".
std::string errno_text(int err) {
    return fmt::format("{} (os error {})", std::error_code(err, std::generic_category()).message(), err);
}

// True when a file of that name already holds exactly the content the name promises. A file
// whose content drifted (damaged, edited) is not trusted and gets written again.
bool stored_intact(const fs::path& path, std::string_view sha256) {
    // The error_code overload keeps exists from throwing; a failed check counts as not stored, so
    // the caller goes on to write.
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    auto bytes = read_file_bytes(path);
    return bytes && sha256_hex(*bytes) == sha256;
}

// The digest check comes before the path is built, so arbitrary text never becomes part of a file
// name. Lower-casing lets a reference in either case reach the same file. `refusal` is the message
// for a reference that is not a digest.
Result<fs::path> store_path(const fs::path& folder, std::string_view ref, std::string_view refusal) {
    if (!is_hex_digest(ref)) return fail(AppError::invalid_input(std::string(refusal)));
    return folder / (ascii_lower(ref) + ".png");
}

// Writes `bytes` under their hash in the folder of `path` unless an intact copy is there.
Status put_in_store(const fs::path& path, std::string_view sha256, std::span<const std::uint8_t> bytes,
                    std::uint64_t limit, const ExportKind& kind) {
    // Storing the same content twice ends here, at the price of reading and hashing the existing
    // file.
    if (stored_intact(path, sha256)) return {};
    std::error_code ec;
    // An existing folder is not an error for create_directories, so this needs no check
    // beforehand.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    auto written = write_export_atomic(path.string(), bytes, limit, kind);
    if (!written) return fail(written.error());
    return {};
}

// Gives the name without its extension, or an empty view when it is no store name: "ab12.png"
// gives "ab12", while ".png", "ab12.PNG" and "ab12.png.tmp" give nothing. The view points into
// `name`, which must outlive it.
std::string_view stem_if_png(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "png") return {};
    return std::string_view(name).substr(0, dot);
}

}  // namespace

Result<fs::path> texture_images_path(const platform::DataLayout& layout, std::string_view ref) {
    return store_path(layout.texture_images(), ref, "That texture image reference is not valid.");
}

Result<fs::path> brush_masks_path(const platform::DataLayout& layout, std::string_view sha256) {
    return store_path(layout.brush_masks(), sha256, "That white mask reference is not valid.");
}

Result<std::string> store_texture_image(const platform::DataLayout& layout,
                                        std::span<const std::uint8_t> bytes) {
    // Checked before decoding, so an oversized input costs no decoding work.
    if (bytes.size() > texture_image_limit)
        return fail(AppError::invalid_input("The texture image file is too large."));
    const auto sniffed = image::sniff_format(bytes);
    // A sniffed result can hold something other than an ImageFormat; that case and no result at
    // all both end as a null pointer and the same refusal.
    const image::ImageFormat* format = sniffed ? std::get_if<image::ImageFormat>(&*sniffed) : nullptr;
    if (!format) {
        return fail(AppError::invalid_input(
            "The texture image could not be read: The image format could not be determined"));
    }
    // A PNG is decoded too, although its pixels are then dropped: this proves it readable and
    // gives the dimensions for the check below.
    auto image = image::decode_image_bytes(bytes, *format);
    if (!image) {
        return fail(AppError::invalid_input(
            fmt::format("The texture image could not be read: {}", image.error().payload())));
    }
    const std::uint32_t w = image->width(), h = image->height();
    if (w == 0 || h == 0 || w > texture_max_side || h > texture_max_side) {
        return fail(AppError::invalid_input(
            fmt::format("The texture image is {}×{} px; it must be between 1 and {} px on each side.", w, h,
                        texture_max_side)));
    }
    std::vector<std::uint8_t> encoded;
    // PNG input is stored byte for byte, so its reference is the hash of the incoming file. Other
    // formats are re-encoded as RGBA PNG, and the reference is the hash of that encoding.
    // `encoded` is declared outside the branch because `stored` still views it when hashing and
    // writing.
    std::span<const std::uint8_t> stored = bytes;
    if (!has_png_signature(bytes)) {
        auto png = image::encode_rgba8_png(*image);
        if (!png) return fail(png.error());
        encoded = std::move(*png);
        stored = encoded;
    }
    const std::string sha256 = sha256_hex(stored);
    auto path = texture_images_path(layout, sha256);
    if (!path) return fail(path.error());
    // The limit is passed on again because a re-encoded PNG can be larger than the input that was
    // measured above.
    if (auto ok = put_in_store(*path, sha256, stored, texture_image_limit, texture_kind); !ok)
        return fail(ok.error());
    return sha256;
}

Result<std::string> import_texture_image(const platform::DataLayout& layout, std::string_view path) {
    // Only a regular file within the limit is read: a FIFO or a device would block or never end,
    // and a huge file would be read whole before it could be refused.
    auto bytes = read_whole_file_bytes(std::string(path), texture_image_limit);
    if (!bytes) {
        // Open and Read leave the switch for the message with the system's error text; the other
        // kinds return their own wording.
        switch (bytes.error().kind) {
            case FileReadError::Kind::Folder:
            case FileReadError::Kind::NotRegular:
                return fail(AppError::invalid_input("Could not open that image: it is not a regular file"));
            case FileReadError::Kind::TooLarge:
                return fail(AppError::invalid_input("The texture image file is too large."));
            case FileReadError::Kind::Open:
            case FileReadError::Kind::Read:
                break;
        }
        return fail(AppError::invalid_input(
            fmt::format("Could not open that image: {}", errno_text(bytes.error().error))));
    }
    return store_texture_image(layout, *bytes);
}

Result<std::string> save_texture_mask(const platform::DataLayout& layout, std::span<const std::uint8_t> png) {
    // Requiring a PNG here means store_texture_image skips re-encoding, so the returned hash is
    // that of exactly these bytes. The mask lands in the same folder as the texture images.
    if (!has_png_signature(png)) return fail(AppError::invalid_input("The texture mask is not a PNG image."));
    return store_texture_image(layout, png);
}

Result<std::vector<std::uint8_t>> read_texture_image(const platform::DataLayout& layout,
                                                     std::string_view ref) {
    auto path = texture_images_path(layout, ref);
    if (!path) return fail(path.error());
    auto bytes = read_file_bytes(*path);
    // Every read failure gets this text, not only an absent file.
    if (!bytes) return fail(AppError::invalid_input("The texture image is missing. Choose it again."));
    return std::move(*bytes);
}

Result<std::uint64_t> export_texture_file(const platform::DataLayout& layout, std::string_view settings_hash,
                                          std::string_view path) {
    if (!is_hex_digest(settings_hash))
        return fail(AppError::invalid_input("That RIP reference is not valid."));
    const fs::path cache = layout.rip_cache_entry(ascii_lower(settings_hash));
    auto picture = read_file_bytes(cache / "texture.png");
    if (!picture) {
        return fail(AppError::invalid_input(
            "There is no texture file for this RIP yet. Turn Raised texture on and RIP again."));
    }
    // Both cache files are read before the first write, so absent notes fail the export while the
    // destination is still untouched.
    auto notes = read_file_bytes(cache / "texture.json");
    if (!notes) return fail(notes.error());
    auto written = write_export_atomic(path, *picture, texture_export_limit, texture_kind);
    if (!written) return fail(written.error());
    // The notes go beside the picture under the same stem: "out/wood.png" gets "out/wood.json".
    const std::string notes_path = lossy_utf8(fs::path(std::string(path)).replace_extension("json").string());
    auto notes_written = write_export_atomic(notes_path, *notes, texture_export_limit, texture_notes_kind);
    if (!notes_written) return fail(notes_written.error());
    // The result is that of the picture's write; the notes do not count towards it.
    return *written;
}

Result<std::vector<std::uint8_t>> read_brush_mask(const platform::DataLayout& layout,
                                                  std::string_view sha256) {
    auto path = brush_masks_path(layout, sha256);
    if (!path) return fail(path.error());
    auto bytes = read_file_bytes(*path);
    if (!bytes) return fail(AppError::invalid_input("The white mask file is missing. Paint a new one."));
    return std::move(*bytes);
}

// Checks the mask against the artwork's proportions, not its exact size, so a mask may be painted
// at a lower resolution. The returned reference pairs the mask's hash with the artwork's.
Result<models::BrushMaskRef> save_brush_mask(const platform::DataLayout& layout,
                                             const models::ArtworkRecord& artwork,
                                             std::span<const std::uint8_t> png) {
    if (!has_png_signature(png)) return fail(AppError::invalid_input("The white mask is not a PNG image."));
    if (png.size() > brush_mask_limit)
        return fail(AppError::invalid_input("The white mask file is too large."));
    auto image = image::decode_image_bytes(png, image::ImageFormat::Png);
    if (!image) {
        return fail(AppError::invalid_input(
            fmt::format("The white mask could not be read: {}", image.error().payload())));
    }
    const std::uint32_t w = image->width(), h = image->height();
    if (w == 0 || h == 0 || w > brush_mask_max_side || h > brush_mask_max_side) {
        return fail(AppError::invalid_input(
            fmt::format("The white mask is {}×{} px; it must be between 1 and {} px on each side.", w, h,
                        brush_mask_max_side)));
    }
    // A recorded width of 0 is replaced by 1 to keep the division below finite.
    const double art_w = artwork.width_px == 0 ? 1.0 : double(artwork.width_px);
    const double expected_h = double(artwork.height_px) * double(w) / art_w;
    // One pixel of slack absorbs rounding of the scaled height. For a 3000×2000 artwork and a mask
    // 1024 wide, the expected height is 682.67, so 682 and 683 pass while 681 and 684 are refused.
    if (std::abs(double(h) - expected_h) > 1.0) {
        return fail(AppError::invalid_input(
            fmt::format("The white mask ({}×{} px) does not have the shape of \"{}\" ({}×{} px). Paint it "
                        "again on this artwork.",
                        w, h, artwork.file_name, artwork.width_px, artwork.height_px)));
    }
    const std::string sha256 = sha256_hex(png);
    auto path = brush_masks_path(layout, sha256);
    if (!path) return fail(path.error());
    if (auto ok = put_in_store(*path, sha256, png, brush_mask_limit, white_mask_kind); !ok)
        return fail(ok.error());
    return models::BrushMaskRef{sha256, artwork.sha256};
}

// Adds the store names these settings use, in lower case as the sweep looks them up. An image
// reference kept in any other settings field must be added here too, or the sweep will treat its
// file as unused.
void add_referenced_images(const models::JobSettings& settings, std::set<std::string>& names) {
    if (settings.brush_mask) names.insert(ascii_lower(settings.brush_mask->sha256));
    if (settings.texture) {
        std::visit(
            [&names](const auto& source) {
                // Decided at compile time for each source type: one without a `sha256` member adds
                // nothing. A new type that names its hash differently would compile and be passed
                // over silently.
                if constexpr (requires { source.sha256; }) names.insert(ascii_lower(source.sha256));
            },
            settings.texture->source);
    }
}

// One `referenced` set covers both folders, and its names must be lower case. Any entry ending in
// ".png" is a candidate, whether or not its stem is a digest.
void collect_unreferenced_images(const platform::DataLayout& layout, const std::set<std::string>& referenced,
                                 SystemTime now) {
    const auto log = log::get("quorvex::commands::brush_mask");
    for (const fs::path& folder : {layout.brush_masks(), layout.texture_images()}) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;  // a folder that cannot be listed is skipped without a message
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path entry = it->path();
            const std::string name = entry.filename().string();
            const std::string_view stem = stem_if_png(name);
            if (stem.empty() || referenced.contains(ascii_lower(stem))) continue;
            struct stat st {};
            // lstat examines the entry itself, so a symbolic link is judged by its own age and not
            // its target's.
            if (::lstat(entry.c_str(), &st) != 0) continue;
            const SystemTime modified{std::chrono::seconds(st.st_mtim.tv_sec) +
                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
            // An image is stored before any settings can name its hash, so a fresh file may be
            // unreferenced and still wanted; it stays until it is 86400 seconds old. A
            // modification time in the future also keeps the file.
            if (modified > now || now - modified < std::chrono::seconds(86400)) continue;
            std::error_code rm;
            // remove returns false without an error when the entry is already gone, which needs no
            // warning. A real failure is logged and the sweep goes on.
            if (!fs::remove(entry, rm) || rm) {
                if (rm) log->warn("image GC failed for {}: {}", entry.string(), rm.message());
            }
        }
    }
}

// The three lists together must hold every settings record still in use, since an image named by
// none of them is deleted once old enough. The set is complete before the sweep starts.
void collect_unreferenced_images(const platform::DataLayout& layout, std::span<const models::JobData> jobs,
                                 std::span<const models::PresetData> presets,
                                 std::span<const models::JobData> history_snapshots) {
    std::set<std::string> referenced;
    for (const auto& job : jobs) add_referenced_images(job.settings, referenced);
    for (const auto& preset : presets) add_referenced_images(preset.settings, referenced);
    for (const auto& snapshot : history_snapshots) add_referenced_images(snapshot.settings, referenced);
    collect_unreferenced_images(layout, referenced, SystemTime(std::chrono::system_clock::now()));
}

}  // namespace quorvex::artwork
