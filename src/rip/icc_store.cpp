#include "rip/icc_store.h"

#include <cwchar>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/log.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/icc_profiles.h"
#include "db/lookups.h"
#include "rip/color.h"
#include "rip/lcms.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

auto icc_logger() {
    return log::get("quorvex::commands::icc");
}

// Little CMS's texts for its two failures here: no bytes at all, and bytes it cannot parse.
constexpr std::string_view missing_data_text = "Requested data is empty or does not exist.";
constexpr std::string_view creation_failed_text = "Could not create the object.";

std::string trim(const std::string& s) {
    const char* space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// A path component as text, invalid UTF-8 replaced.
std::string component_text(const fs::path& p) {
    return lossy_utf8(p.string());
}

// Whether the transforms the RIP and the soft proof make from a CMYK profile can all be built
// from `bytes`: sRGB to the profile at each rendering intent, and back to sRGB relative
// colorimetric, in the formats and with the flag they use. Built in a context with a budget, as
// the description is read: a table can state far more than the file holds, and Little CMS makes
// room for it before finding the file ends. The budget is many times what a whole profile needs
// (its tables widened, the built transform's own tables).
bool builds_every_transform(const std::string& file_name, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t floor = std::size_t{64} << 20;
    const std::size_t budget = bytes.size() > (std::numeric_limits<std::size_t>::max() - floor) / 8
                                   ? std::numeric_limits<std::size_t>::max()
                                   : bytes.size() * 8 + floor;
    lcms::Context context(budget);
    lcms::Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    lcms::Profile cmyk(
        cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!srgb || !cmyk) return false;
    const auto builds = [&](cmsHPROFILE from, cmsUInt32Number from_format, cmsHPROFILE to,
                            cmsUInt32Number to_format, RenderingIntent intent) {
        lcms::Transform transform(cmsCreateTransformTHR(context.get(), from, from_format, to, to_format,
                                                        static_cast<cmsUInt32Number>(intent),
                                                        cmsFLAGS_NOCACHE));
        if (transform) return true;
        if (const std::string why = context.take_error(); !why.empty())
            icc_logger()->info("'{}': no transform {} (intent {}): {}", file_name,
                               from == srgb.get() ? "from sRGB" : "to sRGB", static_cast<int>(intent), why);
        return false;
    };
    for (const RenderingIntent intent :
         {RenderingIntent::Perceptual, RenderingIntent::RelativeColorimetric, RenderingIntent::Saturation,
          RenderingIntent::AbsoluteColorimetric}) {
        if (!builds(srgb.get(), TYPE_RGBA_8, cmyk.get(), TYPE_CMYK_8, intent)) return false;
    }
    return builds(cmyk.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGBA_8, RenderingIntent::RelativeColorimetric);
}

}  // namespace

std::string icc_color_space_label(std::uint32_t signature) {
    switch (static_cast<cmsColorSpaceSignature>(signature)) {
        case cmsSigCmykData:
            return "CMYK";
        case cmsSigGrayData:
            return "Gray";
        case cmsSigLabData:
            return "Lab";
        case cmsSigRgbData:
            return "RGB";
        case cmsSigXYZData:
            return "XYZ";
        default:
            return color_space_name(signature);
    }
}

std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t floor = 1u << 20;
    const std::size_t budget = bytes.size() > (std::numeric_limits<std::size_t>::max() - floor) / 8
                                   ? std::numeric_limits<std::size_t>::max()
                                   : bytes.size() * 8 + floor;
    lcms::Context context(budget);
    lcms::Profile profile(
        cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return std::nullopt;
    // Empty language and country: Little CMS takes the profile's first entry.
    const cmsUInt32Number size =
        cmsGetProfileInfo(profile.get(), cmsInfoDescription, "\0\0", "\0\0", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
    cmsGetProfileInfo(profile.get(), cmsInfoDescription, "\0\0", "\0\0", wide.data(), size);
    std::string text;
    for (wchar_t c : wide) {
        // Up to the first code point that is zero or negative.
        const std::int64_t code{c};
        if (code <= 0) break;
        const auto cp = static_cast<std::uint32_t>(code);
        append_utf8(text,
                    cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(cp));
    }
    text = trim(text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string icc_name_from_path(const fs::path& path, const std::string& file_name) {
    const fs::path stem = path.filename().stem();
    if (stem.empty()) return file_name;
    return component_text(stem);
}

Result<IccSource> read_icc_source(const fs::path& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        return fail(AppError::not_found(fmt::format("ICC profile file not found: {}", source.string())));
    }
    IccSource read;
    read.file_name = display_file_name(source.string());
    auto bytes = read_file_bytes(source);
    if (!bytes) return fail(bytes.error());
    read.bytes = std::move(*bytes);
    read.sha256 = sha256_hex(read.bytes);
    return read;
}

Status check_cmyk_output_profile(const std::string& file_name, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return fail(AppError::invalid_input(
            fmt::format("'{}' is not a readable ICC profile: {}", file_name, missing_data_text)));
    }
    std::uint32_t space = 0;
    {
        lcms::Context context;
        lcms::Profile profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(),
                                                       static_cast<cmsUInt32Number>(bytes.size())));
        if (!profile) {
            // The reply keeps Little CMS's generic text; what it found wrong goes to the log.
            if (const std::string why = context.take_error(); !why.empty())
                icc_logger()->info("'{}': {}", file_name, why);
            return fail(AppError::invalid_input(
                fmt::format("'{}' is not a readable ICC profile: {}", file_name, creation_failed_text)));
        }
        space = static_cast<std::uint32_t>(cmsGetColorSpace(profile.get()));
    }
    if (space != static_cast<std::uint32_t>(cmsSigCmykData)) {
        return fail(
            AppError::invalid_input(fmt::format("{} is a {} profile — the separation needs a CMYK OUTPUT "
                                                "profile (printer/ink profile), not a working-space profile",
                                                file_name, icc_color_space_label(space))));
    }
    // Little CMS reads a profile's tables only when a transform needs them, so a profile cut short
    // or missing a table opens and names itself like a whole one and fails only at its first RIP
    // or proof. Every transform those make is built here once, so what is stored can be used.
    if (!builds_every_transform(file_name, bytes)) {
        return fail(AppError::invalid_input(
            fmt::format("'{}' is not a readable ICC profile: {}", file_name, creation_failed_text)));
    }
    return {};
}

models::IccProfileRecord icc_record_for(const fs::path& source, const IccSource& read,
                                        const fs::path& store_dir) {
    models::IccProfileRecord record;
    record.id = "icc-" + read.sha256;
    auto description = icc_profile_description(read.bytes);
    record.name = description ? *description : icc_name_from_path(source, read.file_name);
    record.file_name = read.file_name;
    record.file_path = (store_dir / (record.id + ".icc")).string();
    record.color_space = "CMYK";
    record.size_bytes = static_cast<std::int64_t>(read.bytes.size());
    record.sha256 = read.sha256;
    record.imported_at = now_rfc3339();
    return record;
}

Status store_icc_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
    // A RIP reading the profile while the same bytes are imported again never sees a partly
    // written file, and a crash leaves no short copy under the managed name.
    if (auto written = write_file_atomic(target, bytes, OnExisting::Replace); !written) {
        return fail(AppError::io_errno(written.error().error));
    }
    return {};
}

Result<models::IccProfileRecord> import_icc_into_store(Guarded<db::Connection>& db, KeyedLocks& profile_locks,
                                                       const fs::path& store_dir, const fs::path& source) {
    auto read = read_icc_source(source);
    if (!read) return fail(read.error());
    return import_icc_source_into_store(db, profile_locks, store_dir, source, std::move(*read));
}

Result<models::IccProfileRecord> import_icc_source_into_store(Guarded<db::Connection>& db,
                                                              KeyedLocks& profile_locks,
                                                              const fs::path& store_dir,
                                                              const fs::path& source, IccSource read) {
    // From the look-up to the insert, no deletion of these bytes can remove the file under us.
    auto guard = profile_locks.lock("icc-" + read.sha256);
    auto existing = db::find_icc_profile_by_sha256(db, read.sha256);
    if (!existing) return fail(existing.error());
    if (*existing) return std::move(**existing);

    if (auto checked = check_cmyk_output_profile(read.file_name, read.bytes); !checked)
        return fail(checked.error());
    models::IccProfileRecord record = icc_record_for(source, read, store_dir);
    if (auto stored = store_icc_file(record.file_path, read.bytes); !stored) return fail(stored.error());

    if (auto inserted = db::insert_icc_profile_row(db, record); !inserted) {
        // Another import of the same bytes may have won the race: its record uses this file.
        auto winner = db::find_icc_profile_by_sha256(db, read.sha256);
        if (winner && *winner) return std::move(**winner);
        std::error_code ignored;
        fs::remove(record.file_path, ignored);
        return fail(inserted.error());
    }
    return record;
}

Status delete_icc_profile(Guarded<db::Connection>& db, KeyedLocks& profile_locks, std::string_view id) {
    auto guard = profile_locks.lock(std::string(id));
    auto record = db::get_icc_profile_row(db, id);
    if (!record) return fail(record.error());
    auto deleted = db::delete_icc_profile_row(db, id);
    if (!deleted) return fail(deleted.error());
    if (!*deleted) return fail(AppError::not_found(fmt::format("ICC profile '{}'", id)));
    // The file is named by its content: keep it while any row still names those bytes.
    auto again = db::find_icc_profile_by_sha256(db, record->sha256);
    if (!again) return fail(again.error());
    if (*again) return {};
    std::error_code ec;
    if (!fs::remove(record->file_path, ec) && !ec) {
        icc_logger()->warn("ICC profile {} (\"{}\"): row deleted; managed file '{}' was already missing",
                           record->id, record->name, record->file_path);
        return {};
    }
    if (ec) return fail(AppError::io(ec));
    return {};
}

}  // namespace quorvex::rip
