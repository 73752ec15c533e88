/*
 * Turns a project name into a file name and writes the given SVG and PNG bytes under it. The two
 * exports into the Documents folder work alike: find or make the folder, build stem and time
 * stamp, then hand path, bytes, size limit and kind to the shared atomic writer, whose byte count
 * goes into the result. An export to a chosen path skips the naming and goes straight to that
 * writer. The first error ends an export and is returned.
 */
#include "craft/cut_export.h"

#include <ctime>
#include <system_error>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/png_signature.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace quorvex::craft {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t stem_characters = 80;
// A file name holds at most 255 bytes; the longest name made from a stem adds
// "-YYYYmmdd-HHMMSS-print-then-cut-paths.svg" to it.
constexpr std::size_t longest_suffix = std::string_view("-20250102-030405-print-then-cut-paths.svg").size();
// The suffix is 41 bytes, which leaves 214 for the stem. Eighty characters of two bytes take 160
// and fit; eighty of three bytes take 240, so the limit in characters is not enough alone.
constexpr std::size_t stem_bytes = 255 - longest_suffix;

// Letters and digits of any script stay in a stem.
bool keeps(char32_t cp) {
    // ICU's alphabetic property covers letters of all scripts; digits are told by their general
    // category, which also keeps signs such as "½". A hyphen is not kept here: the stem writes its
    // own.
    if (cp == U'_' || u_isUAlphabetic(static_cast<UChar32>(cp))) return true;
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The Documents folder's export folder, made with its parents.
Result<fs::path> export_folder() {
    // An export folder that already exists is no error, so each export can run this again.
    const auto documents = platform::documents_dir();
    if (!documents) return fail(AppError::message("Could not locate the Documents folder: unknown path"));
    fs::path folder = *documents / std::string(cut_export_folder_name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(AppError::io_errno(ec.value()));
    return folder;
}

}  // namespace

std::string cricut_file_stem(std::string_view project_name) {
    const std::string_view trimmed = trim_unicode_whitespace(project_name);
    // Mapped and joined in one pass: a hyphen is written only before a kept character that
    // follows a dropped one, so runs collapse and neither end gets one.
    std::string stem;
    std::size_t characters = 0;
    std::size_t cut_at = std::string::npos;  // byte length after the 80th character
    bool pending_hyphen = false;
    const auto append = [&](std::string_view piece) {
        stem.append(piece);
        if (++characters == stem_characters) cut_at = stem.size();
    };
    // For "My -- Café!" the run after "My" sets the pending flag, "C" writes one hyphen before
    // itself, and the flag set by "!" is never used: "My-Café".
    for (std::size_t i = 0; i < trimmed.size() && cut_at == std::string::npos;) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = utf8_decode_one(trimmed, i, cp, bad);
        const bool kept = len != 0 && keeps(cp);
        if (!kept) {
            // Stays false while the stem is empty, so dropped characters at the start leave no
            // hyphen.
            pending_hyphen = !stem.empty();
            i += len != 0 ? len : bad;
            continue;
        }
        if (pending_hyphen) {
            append("-");
            pending_hyphen = false;
            // The hyphen counts as a character too; if it is the 80th, the loop ends before the
            // character that called for it.
            if (cut_at != std::string::npos) break;
        }
        append(trimmed.substr(i, len));
        i += len;
    }
    // Within a file name's bytes, cut at a character boundary.
    if (stem.size() > stem_bytes) {
        // The byte at `end` is the first one dropped; while it is a UTF-8 continuation byte, the
        // cut would split a character. With 80 three-byte characters, byte 214 is inside the 72nd,
        // so the cut moves to 213 and 71 whole characters stay.
        std::size_t end = stem_bytes;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
        stem.resize(end);
    }
    if (stem.empty()) return "cricut-project";
    return stem;
}

std::string export_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    // The stamp is 15 characters, well within the buffer, and the returned length excludes the
    // final zero.
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string(stamp, n);
}

Result<PrintThenCutFiles> write_print_then_cut(std::string_view project_name, std::string_view svg,
                                               std::span<const std::uint8_t> png) {
    // Checked before the folder is made, so a refused image leaves nothing on disk.
    if (!has_png_signature(png)) {
        return fail(AppError::invalid_input("The Print Then Cut image is not a PNG. Nothing was written."));
    }
    auto folder = export_folder();
    if (!folder) return fail(folder.error());
    // One stamp for both names, so the pair always matches.
    const std::string base =
        fmt::format("{}-{}-print-then-cut", cricut_file_stem(project_name), export_stamp());
    PrintThenCutFiles files;
    // These strings are for the reply, which needs valid UTF-8; the writes below use the path's
    // native bytes.
    files.png_path = lossy_utf8((*folder / (base + ".png")).native());
    files.svg_path = lossy_utf8((*folder / (base + "-paths.svg")).native());
    auto png_written =
        write_export_atomic((*folder / (base + ".png")).native(), png, cut_export_limit, cut_png_kind);
    if (!png_written) return fail(png_written.error());
    auto svg_written = write_export_atomic((*folder / (base + "-paths.svg")).native(), bytes_of(svg),
                                           cut_export_limit, cut_svg_kind);
    // An error at this point reaches the caller with the PNG already in place.
    if (!svg_written) return fail(svg_written.error());
    files.png_bytes = *png_written;
    files.svg_bytes = *svg_written;
    return files;
}

Result<CricutExportFile> write_cut_export(std::string_view project_name, std::string_view svg) {
    auto folder = export_folder();
    if (!folder) return fail(folder.error());
    const fs::path path = *folder / fmt::format("{}-{}.svg", cricut_file_stem(project_name), export_stamp());
    auto written = write_export_atomic(path.native(), bytes_of(svg), cut_export_limit, cut_svg_kind);
    if (!written) return fail(written.error());
    return CricutExportFile{lossy_utf8(path.native()), *written};
}

Result<std::uint64_t> write_cut_file(std::string_view path, std::string_view svg) {
    return write_export_atomic(path, bytes_of(svg), cut_export_limit, cut_svg_kind);
}

}  // namespace quorvex::craft
