/*
 * Takes PNG bytes from the caller, refuses unsuitable ones from their size, resolution and header
 * alone, writes the print resolution into them and hands them to the store. The order matters: the
 * checks come before the stamping, and the stamping before the hash, so the hash describes the
 * bytes that are imported. The public entry point wraps the checked import only to log its
 * failures.
 */
#include "artwork/design_import.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <filesystem>

#include <fmt/format.h>
#include <locale.h>

#include "artwork/service.h"
#include "artwork/store.h"
#include "base/digest.h"
#include "base/real_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "image/png_chunks.h"

namespace quorvex::artwork {
namespace fs = std::filesystem;
namespace {

// Unicode letter/digit classes come from glibc's C.UTF-8 locale, independent of the process's
// own locale.
bool is_alphanumeric(char32_t c) {
    // Created once on first use and kept for the life of the process. If it cannot be created,
    // characters past ASCII count as neither letter nor digit and end up as "-" in file names.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!utf8) return false;
    return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::string design_file_name(std::string_view name, std::string_view fallback) {
    const std::string lossy = lossy_utf8(name);
    std::string mapped;
    const std::string_view text = trim_unicode_whitespace(lossy);
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t bad = 0;
        const std::size_t len = utf8_decode_one(text, i, c, bad);
        // The lossy copy is valid UTF-8; an invalid run would still become one "-".
        i += len != 0 ? len : bad;
        const bool keep = len != 0 && (is_alphanumeric(c) || c == ' ' || c == '-' || c == '.' || c == '_');
        append_utf8(mapped, keep ? c : U'-');
    }
    // Spaces and dots go from both ends after the mapping, so ".my/logo." turns into ".my-logo."
    // and then "my-logo.png". A name of dots alone leaves nothing and takes the fallback, which is
    // used as given, without mapping.
    const std::size_t first = mapped.find_first_not_of(" .");
    std::string trimmed;
    if (first != std::string::npos) trimmed = mapped.substr(first, mapped.find_last_not_of(" .") - first + 1);
    if (trimmed.empty()) trimmed = fallback;
    return trimmed + ".png";
}

Status check_flattened_design(std::span<const std::uint8_t> png, double dpi) {
    if (png.empty())
        return fail(AppError::invalid_input("The flattened design carried no data. Nothing was imported."));
    if (png.size() > design_byte_limit) {
        return fail(AppError::invalid_input(fmt::format(
            "The flattened design is {} MB, past the {} MB import limit. Flatten it at a lower DPI.",
            png.size() / 1048576, design_byte_limit / 1048576)));
    }
    if (!std::isfinite(dpi) || dpi < design_min_dpi || dpi > design_max_dpi) {
        return fail(AppError::invalid_input(
            fmt::format("A flattened design must be imported between {} and {} dpi (got {})",
                        real_text(design_min_dpi), real_text(design_max_dpi), real_text(dpi))));
    }
    if (!image::leading_ihdr_end(png)) {
        return fail(
            AppError::invalid_input("The flattened design is not PNG data: its PNG signature or IHDR header "
                                    "is missing. Nothing was imported."));
    }
    // A PNG has an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so the
    // width starts at byte 16 and the height at byte 20, both big-endian. The header check above
    // must come first, since these reads test no bounds.
    const std::uint32_t w = be32(&png[16]), h = be32(&png[20]);
    if (w == 0 || h == 0) {
        return fail(AppError::invalid_input(
            fmt::format("The flattened design has no pixels ({} x {}). Nothing was imported.", w, h)));
    }
    if (w > design_max_side || h > design_max_side) {
        return fail(AppError::invalid_input(fmt::format(
            "The flattened design is {} x {} px; neither side may exceed {} px. Flatten it at a lower DPI.",
            w, h, design_max_side)));
    }
    // A limit of its own beside the side length: 16384 x 16384 would be 268,435,456 pixels, while
    // 12000 x 10000 is exactly 120,000,000 and still passes.
    if (std::uint64_t{w} * h > design_max_pixels) {
        return fail(
            AppError::invalid_input(fmt::format("The flattened design is {} x {} px, more than the {} pixel "
                                                "import limit. Flatten it at a lower DPI.",
                                                w, h, design_max_pixels)));
    }
    return {};
}

namespace {

Result<models::ArtworkRecord> import_checked(ArtworkService& service, std::span<const std::uint8_t> png,
                                             std::string_view name, double dpi) {
    if (auto ok = check_flattened_design(png, dpi); !ok) return fail(ok.error());
    auto stamped = image::stamp_design_png_phys(image::strip_png_phys(png), dpi, dpi);
    if (!stamped) return fail(stamped.error());
    // The lookup uses the hash of the stamped bytes, so the same drawing imported at 300 and at
    // 600 dpi counts as two different contents.
    return service.find_or_import(sha256_hex(*stamped), [&] {
        return import_artwork_from_memory(service, new_staging_dir("quorvex-design"), design_file_name(name),
                                          *stamped);
    });
}

}  // namespace

Result<models::ArtworkRecord> import_flattened_design(ArtworkService& service,
                                                      std::span<const std::uint8_t> png,
                                                      std::string_view name, double dpi) {
    auto result = import_checked(service, png, name, dpi);
    if (!result) {
        service.note(fmt::format("import_flattened_design(\"{}\"): {}", name, result.error().message()));
    }
    return result;
}

}  // namespace quorvex::artwork
