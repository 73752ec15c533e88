#include "artwork/store.h"

#include <fstream>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "artwork/decode.h"
#include "artwork/dpi.h"
#include "artwork/format.h"
#include "artwork/text.h"
#include "base/digest.h"
#include "base/time.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "state/app_ctx.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;
namespace {

Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(AppError::io_errno(errno ? errno : ENOENT));
    std::vector<std::uint8_t> bytes;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(AppError::io_errno(errno ? errno : EIO));
    return bytes;
}

std::string refusal_for_layered(std::string_view name) {
    return fmt::format(
        "{} import is not supported yet: vector/layered formats (PSD, PDF, SVG, EPS, AI) arrive with the Phase 3 RIP "
        "core. Export the artwork as a flattened PNG or TIFF at print resolution and import that file instead.",
        name);
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin(),
                                                   [](char c, std::uint8_t v) { return static_cast<std::uint8_t>(c) == v; });
}

// Vector and layered files are refused by extension or content; the first match names them.
std::optional<std::string_view> layered_format(std::span<const std::uint8_t> b, const std::optional<std::string>& ext) {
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
    if ((text.starts_with("<?xml") || text.starts_with("<svg")) && head.find("<svg") != std::string::npos) return "SVG";
    return std::nullopt;
}

std::string file_name_of(const fs::path& path) {
    const std::string text = path.string();
    const auto name = last_path_component(text);
    return name ? lossy_utf8(*name) : lossy_utf8(text);
}

// Writes the original, the thumbnail and, when needed, the preview. Returns the preview path.
Result<fs::path> write_artwork_files(const fs::path& dir, std::span<const std::uint8_t> bytes, ImageFormat format,
                                     const DecodedImage& image) {
    const fs::path original = dir / fmt::format("original.{}", format_extension(format));
    {
        std::ofstream out(original, std::ios::binary | std::ios::trunc);
        if (!out) return fail(AppError::io_errno(errno ? errno : EIO));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return fail(AppError::io_errno(errno ? errno : EIO));
    }
    if (auto ok = encode_scaled_png(image, thumb_max_side, dir / "thumb.png"); !ok) return fail(ok.error());
    if (format == ImageFormat::Png && image.width() <= preview_max_side && image.height() <= preview_max_side) {
        return original;
    }
    const fs::path preview = dir / "preview.png";
    if (auto ok = encode_scaled_png(image, preview_max_side, preview); !ok) return fail(ok.error());
    return preview;
}

bool acceptable_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Result<models::ArtworkRecord> import_artwork_from_path(const fs::path& path, const fs::path& store_root) {
    auto read = read_whole_file(path);
    if (!read) return fail(read.error());
    const std::vector<std::uint8_t>& bytes = *read;
    if (bytes.empty()) return fail(AppError::invalid_input(fmt::format("File is empty: {}", path.string())));

    std::optional<std::string> ext;
    if (const auto e = path_extension(path.string()); e && is_valid_utf8(*e)) ext = ascii_lower(*e);
    if (const auto layered = layered_format(bytes, ext)) return fail(AppError::unsupported(refusal_for_layered(*layered)));

    const std::string sha256 = sha256_hex(bytes);
    const std::string file_name = file_name_of(path);
    const auto sniffed = sniff_format(bytes);
    if (!sniffed) {
        return fail(AppError::unsupported(fmt::format(
            "Unrecognized image data in \"{}\". Supported formats this phase: PNG, JPEG, TIFF, BMP, GIF, WebP.", file_name)));
    }
    if (const auto* refused = std::get_if<RefusedFormat>(&*sniffed)) {
        return fail(AppError::unsupported(fmt::format(
            "{} import is not supported this phase. Supported formats: PNG, JPEG, TIFF, BMP, GIF, WebP.", refused->name)));
    }
    const ImageFormat format = std::get<ImageFormat>(*sniffed);

    auto image = decode_image_bytes(bytes, format);
    if (!image) return fail(image.error());
    const bool has_alpha = image_has_transparency(*image);
    const PureWhiteCensus census = measure_pure_white(*image);
    const auto dpi = read_embedded_dpi(bytes, format);

    const std::string id = new_uuid_v4();
    const fs::path dir = store_root / id;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec));
    auto preview = write_artwork_files(dir, bytes, format, *image);
    if (!preview) {
        fs::remove_all(dir, ec);
        return fail(preview.error());
    }

    models::ArtworkRecord record;
    record.id = id;
    record.file_name = file_name;
    record.source_path = lossy_utf8(path.string());
    record.format = std::string(format_text(format));
    record.width_px = image->width();
    record.height_px = image->height();
    record.dpi_x = dpi ? dpi->x : assumed_dpi;
    record.dpi_y = dpi ? dpi->y : assumed_dpi;
    record.dpi_assumed = !dpi;
    record.has_alpha = has_alpha;
    record.file_size_bytes = bytes.size();
    record.sha256 = sha256;
    record.thumb_path = lossy_utf8((dir / "thumb.png").string());
    record.preview_path = lossy_utf8(preview->string());
    record.imported_at = now_rfc3339();
    record.pure_white = models::ArtworkPureWhite{census.visible_px, census.pure_white_px, census.near_white_px,
                                                 census.near_white_min};
    return record;
}

Result<models::ArtworkRecord> import_artwork_from_memory(state::AppCtx& ctx, const fs::path& staging_dir,
                                                         std::string_view file_name,
                                                         std::span<const std::uint8_t> bytes) {
    // The name becomes a file inside the staging folder; it must not lead anywhere else.
    if (!acceptable_file_name(file_name)) {
        return fail(AppError::invalid_input(fmt::format("Invalid file name for imported artwork: \"{}\"", file_name)));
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
    const fs::path store_root = ctx.data_dir / "artwork";
    auto record = import_artwork_from_path(staged, store_root);
    if (!record) return fail(record.error());
    record->source_path = lossy_utf8((store_root / record->id / "original.png").string());
    if (auto inserted = insert_artwork_row(ctx.db, *record); !inserted) {
        (void)remove_artwork_dir(store_root, record->id);
        return fail(inserted.error());
    }
    return record;
}

Result<std::optional<models::ArtworkRecord>> find_artwork_by_sha256(Guarded<db::Connection>& database,
                                                                    std::string_view sha256) {
    auto conn = database.lock();
    auto stmt = conn->prepare(fmt::format(
        "SELECT {} FROM artwork WHERE sha256 = ?1 ORDER BY imported_at DESC, rowid DESC LIMIT 1", db::artwork_columns));
    if (!stmt) return fail(stmt.error());
    if (auto ok = stmt->bind(1, std::string(sha256)); !ok) return fail(ok.error());
    auto more = stmt->step();
    if (!more) return fail(more.error());
    if (!*more) return std::optional<models::ArtworkRecord>{};
    auto record = db::artwork_row_to_record(stmt->row());
    if (!record) return fail(record.error());
    return std::optional<models::ArtworkRecord>(std::move(*record));
}

Status insert_artwork_row(Guarded<db::Connection>& database, const models::ArtworkRecord& r) {
    auto opt_text = [](const std::optional<std::string>& v) -> db::SqlValue {
        return v ? db::SqlValue(*v) : db::SqlValue(nullptr);
    };
    auto census = [&r](std::uint64_t models::ArtworkPureWhite::*member) -> db::SqlValue {
        return r.pure_white ? db::SqlValue(static_cast<std::int64_t>((*r.pure_white).*member)) : db::SqlValue(nullptr);
    };
    const std::vector<db::SqlValue> params{
        r.id,
        r.file_name,
        r.source_path,
        r.format,
        std::int64_t{r.width_px},
        std::int64_t{r.height_px},
        r.dpi_x,
        r.dpi_y,
        std::int64_t{r.dpi_assumed ? 1 : 0},
        std::int64_t{r.has_alpha ? 1 : 0},
        static_cast<std::int64_t>(r.file_size_bytes),
        r.sha256,
        opt_text(r.thumb_path),
        opt_text(r.preview_path),
        r.imported_at,
        census(&models::ArtworkPureWhite::non_transparent_px),
        census(&models::ArtworkPureWhite::pure_white_px),
        census(&models::ArtworkPureWhite::near_white_px),
        r.pure_white ? db::SqlValue(std::int64_t{r.pure_white->near_white_min}) : db::SqlValue(nullptr),
    };
    auto conn = database.lock();
    auto done = conn->execute(
        fmt::format("INSERT INTO artwork ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                    "?16, ?17, ?18, ?19)",
                    db::artwork_columns),
        params);
    if (!done) return fail(done.error());
    return {};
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

Result<std::string> sha256_file_hex(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(AppError::io_errno(errno ? errno : ENOENT));
    Sha256 hash;
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        if (got > 0) hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (in.bad()) return fail(AppError::io_errno(errno ? errno : EIO));
    return hash.hex();
}

}  // namespace quorvex::artwork
