#include "artwork/store.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <set>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "artwork/service.h"
#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/real_text.h"
#include "base/run_shares.h"
#include "base/text.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "image/decode.h"
#include "image/dpi.h"
#include "image/format.h"
#include "image/png_chunks.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;
namespace {

std::string refusal_for_layered(std::string_view name) {
    return fmt::format(
        "{} import is not supported: vector and layered formats (PSD, PDF, SVG, EPS, AI) are not imported. "
        "Export the artwork as a flattened PNG or TIFF at print resolution and import that file instead.",
        name);
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view prefix) {
    return b.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), b.begin(),
                      [](char c, std::uint8_t v) { return static_cast<std::uint8_t>(c) == v; });
}

// Vector and layered files are refused by extension or content; the first match names them.
std::optional<std::string_view> layered_format(std::span<const std::uint8_t> b,
                                               const std::optional<std::string>& ext) {
    if (ext == "ai") return "Adobe Illustrator (AI)";
    if (starts_with(b, "8BPS")) return "Adobe Photoshop (PSD)";
    if (ext == "psd" || ext == "psb") return "Adobe Photoshop (PSD)";
    if (starts_with(b, "%PDF")) return "PDF";
    if (ext == "pdf") return "PDF";
    if (starts_with(b, "%!PS") || starts_with(b, "\xC5\xD0\xD3\xC6")) return "EPS/PostScript";
    if (ext == "eps") return "EPS/PostScript";
    if (ext == "svg" || ext == "svgz") return "SVG";
    const std::string head = lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(b.data()), std::min<std::size_t>(b.size(), 1024)));
    const std::string_view text = trim_unicode_whitespace(head);
    // Only leading white space counts; trim_unicode_whitespace also trims the end, which the
    // prefix test does not care about.
    if ((text.starts_with("<?xml") || text.starts_with("<svg")) && head.find("<svg") != std::string::npos)
        return "SVG";
    return std::nullopt;
}

// Flushes a file's contents, or a folder's entries, to stable storage.
Status sync_path(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(AppError::io_errno(errno));
    int err = 0;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    ::close(fd);
    if (err != 0) return fail(AppError::io_errno(err));
    return {};
}

Status write_scaled_png(const image::DecodedImage& image, std::uint32_t max_side, const fs::path& path) {
    if (auto ok = image::encode_scaled_png(image, max_side, path); !ok) return ok;
    return sync_path(path);
}

Status write_synced_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (const int err = write_partial_file(path, bytes); err != 0) return fail(AppError::io_errno(err));
    return {};
}

// Whether an artwork gets a preview of its own: a PNG that fits the preview serves as its own,
// unless its rows are turned to stand upright (the preview's readers take its rows as they are).
bool has_own_preview(image::ImageFormat format, std::uint32_t width, std::uint32_t height,
                     std::uint8_t orientation) {
    return !(format == image::ImageFormat::Png && width <= preview_max_side && height <= preview_max_side &&
             orientation == 1);
}

// Hands over the scaled copies made ahead for the picture being imported, or null: then the
// import makes its own.
using ReadyCopies = std::function<const ScaledCopies*()>;

// Writes the original, the thumbnail and, when needed, the preview into `dir`, each synced to
// storage. Returns the preview's file name ("preview.png" or the original's). The original is
// written beside the two pictures, which are made one after the other (side by side their
// resamplers' working memory would add up) unless `ready` hands them over made. The first
// failure in that order is the one reported.
Result<std::string> write_artwork_files(const fs::path& dir, std::span<const std::uint8_t> bytes,
                                        image::ImageFormat format, const image::DecodedImage& image,
                                        std::uint8_t orientation, const ReadyCopies& ready) {
    const std::string original = platform::DataLayout::original_file_name(image::format_extension(format));
    const bool own_preview = has_own_preview(format, image.width(), image.height(), orientation);
    std::array<Status, 3> written{};  // original, thumbnail, preview
    run_shares(2, [&](std::size_t k) {
        if (const ScaledCopies* copies = k == 0 && ready ? ready() : nullptr) {
            // Made already: the two are written and synced side by side.
            run_shares(own_preview ? 2 : 1, [&](std::size_t j) {
                if (j == 0) {
                    written[1] = write_synced_file(dir / "thumb.png", copies->thumb);
                } else {
                    written[2] = write_synced_file(dir / "preview.png", *copies->preview);
                }
            });
        } else if (k == 0) {
            written[1] = write_scaled_png(image, thumb_max_side, dir / "thumb.png");
            if (own_preview && written[1])
                written[2] = write_scaled_png(image, preview_max_side, dir / "preview.png");
        } else {
            written[0] = write_synced_file(dir / original, bytes);
        }
    });
    for (const Status& done : written) {
        if (!done) return fail(done.error());
    }
    return own_preview ? std::string("preview.png") : original;
}

// Writes the artwork's files into a staging folder beside the artwork folders and renames it to
// `store_root`/`id` once every file is on storage: a crash never leaves a half-written file in an
// artwork's folder, only a staging folder, which start-up removes. Returns the preview's file name.
Result<std::string> write_artwork_folder(const fs::path& store_root, const std::string& id,
                                         std::span<const std::uint8_t> bytes, image::ImageFormat format,
                                         const image::DecodedImage& image, std::uint8_t orientation,
                                         const ReadyCopies& ready) {
    std::error_code ec;
    fs::create_directories(store_root, ec);
    if (ec) return fail(AppError::io(ec));
    const fs::path staging = store_root / (std::string(staging_prefix) + id);
    fs::create_directory(staging, ec);
    if (ec) return fail(AppError::io(ec));
    auto written = write_artwork_files(staging, bytes, format, image, orientation, ready);
    Status placed = written ? sync_path(staging) : Status(fail(written.error()));
    if (placed) {
        // The new name reaches storage before the row that names it is written. A failure of the
        // folder's sync is not the import's: the files are in place, and should the name be lost
        // in a crash, the row is lost with it and start-up sweeps the folder.
        auto renamed = rename_durably(staging, store_root / id, OnExisting::Refuse);
        if (!renamed && renamed.error().step == WriteStep::Rename)
            placed = fail(AppError::io_errno(renamed.error().error));
    }
    if (!placed) {
        fs::remove_all(staging, ec);
        return fail(placed.error());
    }
    return written;
}

bool acceptable_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The import of a file already read: `bytes` are its content, lent to the decode (they hold the
// same bytes afterwards), and `sha256` their hash, or null to have it computed here. A PNG's
// `known_pixels`, when given, are the 8-bit RGBA samples it holds, taken instead of decoding it,
// and `copies` may hand over its scaled copies made from them (see import_encoded_png).
Result<models::ArtworkRecord> import_artwork_bytes(const fs::path& path, std::span<std::uint8_t> bytes,
                                                   const std::string* sha256, const fs::path& store_root,
                                                   const image::RgbaRaster* known_pixels = nullptr,
                                                   const ReadyCopies& copies = {}) {
    if (bytes.empty()) return fail(AppError::invalid_input(fmt::format("File is empty: {}", path.string())));

    std::optional<std::string> ext;
    const std::string path_text = path.string();  // path_extension's view points into it
    if (const auto e = path_extension(path_text); e && is_valid_utf8(*e)) ext = ascii_lower(*e);
    if (const auto layered = layered_format(bytes, ext))
        return fail(AppError::unsupported(refusal_for_layered(*layered)));

    const std::string file_name = display_file_name(path.string());
    const auto sniffed = image::sniff_format(bytes);
    if (!sniffed) {
        return fail(AppError::unsupported(fmt::format(
            "Unrecognized image data in \"{}\". Supported formats: PNG, JPEG, TIFF, BMP, GIF, WebP.",
            file_name)));
    }
    if (const auto* refused = std::get_if<image::RefusedFormat>(&*sniffed)) {
        return fail(AppError::unsupported(
            fmt::format("{} import is not supported. Supported formats: PNG, JPEG, TIFF, BMP, GIF, WebP.",
                        refused->name)));
    }
    const image::ImageFormat format = std::get<image::ImageFormat>(*sniffed);

    std::optional<image::DecodedImage> known;
    if (known_pixels && format == image::ImageFormat::Png)
        known = image::png_with_known_pixels(bytes, *known_pixels);
    auto image = known ? Result<image::DecodedImage>(std::move(*known))
                       : image::decode_image_bytes_in_place(bytes, format);
    if (!image) return fail(image.error());
    // A phone photo stores its rows as the sensor saw them and states how they turn upright. The
    // picture is measured and scaled upright, its resolution's axes turned with it, and the record
    // keeps the orientation for whoever decodes the original later.
    const std::uint8_t orientation = image::exif_orientation(*image);
    if (orientation != 1) {
        auto upright = image::turn_upright(std::move(*image), orientation);
        if (!upright) return fail(upright.error());
        image = std::move(upright);
    }
    auto dpi = image::read_embedded_dpi(bytes, format);
    if (dpi && image::orientation_swaps_axes(orientation)) std::swap(dpi->x, dpi->y);
    // Copies made ahead are taken only for the pixels they were made from and at the file's own
    // resolution, the only header field they depend on.
    ReadyCopies ready;
    if (known && copies) {
        ready = [&]() -> const ScaledCopies* {
            const ScaledCopies* made = copies();
            if (!made || !dpi) return nullptr;
            const auto x = image::dpi_to_pixels_per_metre(dpi->x), y = image::dpi_to_pixels_per_metre(dpi->y);
            if (x != made->pixels_per_metre || y != made->pixels_per_metre) return nullptr;
            if (made->preview.has_value() !=
                has_own_preview(format, image->width(), image->height(), orientation))
                return nullptr;
            return made;
        };
    }

    const std::string id = new_uuid_v4();
    const fs::path dir = store_root / id;
    // From here the picture and the bytes are only read: the measurements and the hash are taken
    // beside the writing of the files.
    Result<std::string> preview = std::string();  // set by share 0, which always runs
    bool has_alpha = false;
    image::PureWhiteReport census;
    std::string digest = sha256 ? *sha256 : std::string();
    run_shares(sha256 ? 2 : 3, [&](std::size_t k) {
        switch (k) {
            case 0:
                preview = write_artwork_folder(store_root, id, bytes, format, *image, orientation, ready);
                break;
            case 1:
                has_alpha = image::image_has_transparency(*image);
                census = image::count_pure_white(*image);
                break;
            default:
                digest = sha256_hex(bytes);
                break;
        }
    });
#if defined(__GLIBC__)
    // The resamplers' worker threads leave tens of megabytes freed but held in their own malloc
    // arenas; handed back, the next import starts where this one did.
    malloc_trim(0);
#endif
    if (!preview) return fail(preview.error());

    models::ArtworkRecord record;
    record.id = id;
    record.file_name = file_name;
    record.source_path = lossy_utf8(path.string());
    record.format = std::string(image::format_text(format));
    record.width_px = image->width();
    record.height_px = image->height();
    record.dpi_x = dpi ? dpi->x : assumed_dpi;
    record.dpi_y = dpi ? dpi->y : assumed_dpi;
    record.dpi_assumed = !dpi;
    record.has_alpha = has_alpha;
    record.file_size_bytes = bytes.size();
    record.sha256 = std::move(digest);
    record.thumb_path = lossy_utf8((dir / "thumb.png").string());
    record.preview_path = lossy_utf8((dir / *preview).string());
    record.original_path = lossy_utf8(
        (dir / platform::DataLayout::original_file_name(image::format_extension(format))).string());
    record.orientation = orientation;
    record.imported_at = now_rfc3339();
    record.pure_white = models::ArtworkPureWhite{census.non_transparent_px, census.pure_white_px,
                                                 census.near_white_px, census.near_white_min};
    return record;
}

}  // namespace

Result<models::ArtworkRecord> import_artwork_from_path(const fs::path& path, const fs::path& store_root) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return fail(bytes.error());
    return import_artwork_bytes(path, *bytes, nullptr, store_root);
}

Result<models::ArtworkRecord> import_artwork_file(ArtworkService& service, const std::string& path_text) {
    const fs::path path(path_text);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return fail(AppError::not_found(fmt::format("Artwork file not found: {}", path_text)));
    }
    // Read once: the content's hash finds an earlier import, and the same bytes are imported.
    const ReadLimit limit{artwork_file_limit,
                          AppError::invalid_input(fmt::format(
                              "The artwork file is larger than the {} MB import limit. Nothing was imported.",
                              artwork_file_limit / 1048576))};
    auto bytes = quorvex::read_file_bytes(path, limit);
    if (!bytes) {
        service.note(fmt::format("Artwork hashing failed for {}: {}", path_text, bytes.error().message()));
        return fail(bytes.error());
    }
    const std::string sha256 = sha256_hex(*bytes);
    const fs::path store_root = service.layout().artwork_store();
    return service.find_or_import(sha256, [&]() -> Result<models::ArtworkRecord> {
        auto record = import_artwork_bytes(path, *bytes, &sha256, store_root);
        if (!record) {
            service.note(
                fmt::format("Artwork import failed for {}: {}", path_text, record.error().message()));
            return record;
        }
        if (auto inserted = db::insert_artwork_row(service.db(), *record); !inserted) {
            // The folder without its row would be an orphan nobody lists or deletes.
            (void)remove_artwork_dir(store_root, record->id);
            return fail(inserted.error());
        }
        return record;
    });
}

namespace {

Result<models::ArtworkRecord> import_staged(ArtworkService& service, const fs::path& staging_dir,
                                            std::string_view file_name, std::span<const std::uint8_t> bytes,
                                            const image::RgbaRaster* known_pixels,
                                            const std::function<void(models::ArtworkRecord&)>& finish,
                                            const ReadyCopies& copies = {}) {
    // The name becomes a file inside the staging folder; it must not lead anywhere else.
    if (!acceptable_file_name(file_name)) {
        return fail(AppError::invalid_input(
            fmt::format("Invalid file name for imported artwork: \"{}\"", file_name)));
    }
    struct RemoveStaging {
        const fs::path& dir;
        ~RemoveStaging() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } remove_staging{staging_dir};

    std::error_code ec;
    fs::create_directories(staging_dir, ec);
    if (ec) return fail(AppError::io(ec));
    const fs::path staged = staging_dir / std::string(file_name);
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        if (!out) return fail(AppError::io_errno(errno ? errno : EIO));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return fail(AppError::io_errno(errno ? errno : EIO));
    }
    const platform::DataLayout& layout = service.layout();
    const fs::path store_root = layout.artwork_store();
    auto staged_bytes = read_file_bytes(staged);
    if (!staged_bytes) return fail(staged_bytes.error());
    auto record = import_artwork_bytes(staged, *staged_bytes, nullptr, store_root, known_pixels, copies);
    if (!record) return fail(record.error());
    record->source_path = lossy_utf8(
        (layout.artwork_folder(record->id) / platform::DataLayout::original_file_name("png")).string());
    if (finish) finish(*record);
    if (auto inserted = db::insert_artwork_row(service.db(), *record); !inserted) {
        (void)remove_artwork_dir(store_root, record->id);
        return fail(inserted.error());
    }
    return record;
}

}  // namespace

Result<models::ArtworkRecord> import_artwork_from_memory(
    ArtworkService& service, const fs::path& staging_dir, std::string_view file_name,
    std::span<const std::uint8_t> bytes, const std::function<void(models::ArtworkRecord&)>& finish) {
    return import_staged(service, staging_dir, file_name, bytes, nullptr, finish);
}

Result<models::ArtworkRecord> import_hashed_bytes(ArtworkService& service, const fs::path& staging_dir,
                                                  std::string_view file_name, std::span<std::uint8_t> bytes,
                                                  const std::string& sha256,
                                                  const std::function<void(models::ArtworkRecord&)>& finish) {
    if (!acceptable_file_name(file_name)) {
        return fail(AppError::invalid_input(
            fmt::format("Invalid file name for imported artwork: \"{}\"", file_name)));
    }
    const platform::DataLayout& layout = service.layout();
    const fs::path store_root = layout.artwork_store();
    const fs::path staged = staging_dir / std::string(file_name);
    auto record = import_artwork_bytes(staged, bytes, &sha256, store_root);
    if (!record) return fail(record.error());
    record->source_path = lossy_utf8(
        (layout.artwork_folder(record->id) / platform::DataLayout::original_file_name("png")).string());
    if (finish) finish(*record);
    if (auto inserted = db::insert_artwork_row(service.db(), *record); !inserted) {
        (void)remove_artwork_dir(store_root, record->id);
        return fail(inserted.error());
    }
    return record;
}

Result<models::ArtworkRecord> import_encoded_png(ArtworkService& service, const fs::path& staging_dir,
                                                 std::string_view file_name,
                                                 std::span<const std::uint8_t> bytes,
                                                 const image::RgbaRaster& pixels,
                                                 const std::function<void(models::ArtworkRecord&)>& finish,
                                                 const std::function<const ScaledCopies*()>& copies) {
    return import_staged(service, staging_dir, file_name, bytes, &pixels, finish, copies);
}

Result<ScaledCopies> make_scaled_copies(const image::RgbaRaster& pixels, double dpi) {
    const auto ppm = dpi > 0 ? image::dpi_to_pixels_per_metre(dpi) : std::nullopt;
    if (!ppm)
        return fail(
            AppError::invalid_input(fmt::format("{} DPI has no PNG pixels-per-metre", real_text(dpi))));
    auto image = image::rgba8_png_view(pixels, *ppm);
    if (!image) return fail(image.error());
    ScaledCopies copies;
    copies.pixels_per_metre = *ppm;
    const bool own_preview = has_own_preview(image::ImageFormat::Png, image->width(), image->height(), 1);
    std::array<Status, 2> made{};
    run_shares(own_preview ? 2 : 1, [&](std::size_t k) {
        auto png = image::encode_scaled_png_bytes(*image, k == 0 ? thumb_max_side : preview_max_side);
        if (!png) {
            made[k] = fail(png.error());
        } else if (k == 0) {
            copies.thumb = std::move(*png);
        } else {
            copies.preview = std::move(*png);
        }
    });
    for (const Status& done : made) {
        if (!done) return fail(done.error());
    }
    return copies;
}

fs::path new_staging_dir(std::string_view prefix) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / fmt::format("{}-{}", prefix, new_uuid_v4());
}

std::string copy_stem(std::string_view file_name) {
    const auto name = last_path_component(file_name);
    if (!name) return "artwork";
    std::string_view stem = *name;
    if (const auto ext = path_extension(stem)) stem.remove_suffix(ext->size() + 1);
    return stem.empty() ? "artwork" : std::string(stem);
}

AppError corrupt_store_error(const models::ArtworkRecord& record, std::string_view computed) {
    return AppError::invalid_input(
        fmt::format("The managed artwork store is corrupt for \"{}\": staged file hashes to {} but the "
                    "library record says {}. Re-import the artwork.",
                    record.file_name, computed, record.sha256));
}

Result<StoredOriginal> read_verified_original(const platform::DataLayout& layout,
                                              const models::ArtworkRecord& record) {
    auto staged = db::resolve_staged_original(layout, record.id);
    if (!staged) return fail(staged.error());
    auto bytes = read_file_bytes(*staged);
    if (!bytes) return fail(bytes.error());
    if (const std::string digest = sha256_hex(*bytes); digest != record.sha256) {
        return fail(corrupt_store_error(record, digest));
    }
    return StoredOriginal{std::move(*staged), std::move(*bytes)};
}

Result<image::DecodedImage> decode_stored_original(const models::ArtworkRecord& record,
                                                   std::span<const std::uint8_t> bytes) {
    auto image = image::decode_sniffed_bytes(bytes);
    if (!image || record.orientation == 1) return image;
    return image::turn_upright(std::move(*image), record.orientation);
}

Status remove_artwork_dir(const fs::path& store_root, std::string_view id) {
    if (auto valid = db::validate_artwork_id(id); !valid) return fail(valid.error());
    const fs::path dir = store_root / std::string(id);
    std::error_code ec;
    (void)fs::symlink_status(dir, ec);
    if (ec) return {};  // nothing there
    fs::remove_all(dir, ec);
    if (ec) return fail(AppError::io(ec));
    return {};
}

std::size_t sweep_artwork_store(const fs::path& store_root, db::Connection& db,
                                std::chrono::seconds min_age) {
    auto logger = log::get("quorvex::artwork");
    std::error_code ec;
    fs::directory_iterator it(store_root, ec);
    if (ec) return 0;  // no store yet
    std::vector<fs::path> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.starts_with(staging_prefix) || name.starts_with(deleting_prefix) ||
            db::validate_artwork_id(name)) {
            candidates.push_back(it->path());
        }
    }
    std::set<std::string> rows;
    if (!candidates.empty()) {
        auto ids = db::list_artwork_ids(db);
        if (!ids) {
            logger->warn("artwork store sweep skipped: {}", ids.error().message());
            return 0;
        }
        rows = std::move(*ids);
    }
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    for (const fs::path& entry : candidates) {
        const std::string name = entry.filename().string();
        if (rows.contains(name)) continue;
        const auto status = fs::symlink_status(entry, ec);
        if (ec || status.type() != fs::file_type::directory) continue;
        if (name.starts_with(deleting_prefix)) {
            // A deletion that a crash cut short: the folder goes only once its row has gone too;
            // while the row is there, the artwork keeps its files.
            const std::string id = name.substr(deleting_prefix.size());
            if (rows.contains(id)) {
                auto restored = rename_durably(entry, store_root / id, OnExisting::Refuse);
                if (!restored && restored.error().step == WriteStep::Rename) {
                    logger->warn("could not put the folder of artwork {} back from {}: {}", id, name,
                                 restored.error().text());
                } else {
                    logger->info("artwork {} kept its row; its folder was put back from {}", id, name);
                }
                continue;
            }
        }
        const auto changed = fs::last_write_time(entry, ec);
        if (ec || now - changed < min_age) continue;  // an import may still be writing it
        fs::remove_all(entry, ec);
        if (ec) {
            logger->warn("could not remove the unfinished artwork folder {}: {}", name,
                         AppError::io(ec).message());
        } else {
            ++removed;
        }
    }
    if (removed > 0) logger->info("removed {} unfinished artwork folders", removed);
    return removed;
}

}  // namespace quorvex::artwork
