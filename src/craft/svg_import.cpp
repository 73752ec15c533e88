/*
 * Turns a path into the text of an SVG file, with the cheap tests first: the path's form, then the
 * file's type and size, then its content while it is read. Refusals are InvalidInput; a file that
 * passes these tests but cannot be opened or read gives a plain message with the system error
 * instead.
 */
#include "craft/svg_import.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/export_writer.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::craft {
namespace {

// "No such file or directory (os error 2)", as the program words a system error elsewhere.
std::string os_text(int err) {
    return AppError::io_errno(err).payload();
}

}  // namespace

Result<std::string> read_svg_import(const std::string& path) {
    if (trim_unicode_whitespace(path).empty()) {
        return fail(AppError::invalid_input("No file was given — choose an SVG to import."));
    }
    // The blank test above guarantees a first character for `front()`. The path is not trimmed
    // itself, so " /a.svg" is refused for its leading space.
    if (path.front() != '/') {
        return fail(AppError::invalid_input(fmt::format(
            "The import path must be absolute (got \"{}\"). Choose the file with the open dialog.", path)));
    }
    const auto ext = path_extension(path);
    // Only the extension's case is ignored: "/a/Logo.SVG" passes, while a path without an
    // extension fails.
    if (!ext || ascii_lower(*ext) != "svg") {
        return fail(
            AppError::invalid_input(fmt::format("Only .svg files can be imported here (got \"{}\").", path)));
    }
    // The size is looked at before anything is opened; the reader below looks again at what it
    // opens, so a file swapped or grown in between is still caught.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail(AppError::invalid_input(fmt::format("Could not open {}: {}.", path, os_text(errno))));
    }
    if (!S_ISREG(st.st_mode)) return fail(AppError::invalid_input(fmt::format("{} is not a file.", path)));
    if (static_cast<std::uint64_t>(st.st_size) > svg_import_limit) {
        return fail(AppError::invalid_input(fmt::format("{} is {} bytes, over the {} import limit.", path,
                                                        st.st_size, format_size_label(svg_import_limit))));
    }
    Utf8Check utf8;
    // One checker sees the pieces in the order they are read; its verdict is asked for only once
    // the whole read has succeeded.
    auto text = read_whole_file(path, svg_import_limit, [&](std::string_view piece) { utf8.add(piece); });
    if (!text) {
        const FileReadError& e = text.error();
        switch (e.kind) {
            case FileReadError::Kind::Folder:
            case FileReadError::Kind::NotRegular:
                return fail(AppError::invalid_input(fmt::format("{} is not a file.", path)));
            case FileReadError::Kind::TooLarge:
                return fail(AppError::invalid_input(
                    fmt::format("{} grew past the import limit while it was being read.", path)));
            // Both leave the switch for the shared reply below, which words the system error.
            case FileReadError::Kind::Open:
            case FileReadError::Kind::Read:
                break;
        }
        return fail(AppError::message(fmt::format("Could not read {}: {}.", path, os_text(e.error))));
    }
    if (!utf8.valid()) {
        return fail(AppError::invalid_input(
            fmt::format("{} is not UTF-8 text, so it is not an SVG this app can read.", path)));
    }
    return std::move(*text);
}

}  // namespace quorvex::craft
