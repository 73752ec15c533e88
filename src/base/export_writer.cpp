/*
 * Checks a destination chosen by the user, first by its text and the data size, then against the
 * file system, and hands the bytes to the atomic writer. Each check returns its refusal before
 * anything is written. A symbolic link is resolved ahead of the write, so the replaced file is the
 * one behind it. A failed write is reported according to the step it reached, because the
 * destination is left in a different condition after each.
 */
#include "base/export_writer.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int err) {
    return fmt::format("{} (os error {})", std::error_code(err, std::generic_category()).message(), err);
}

// Follows links. A path whose status cannot be read counts as no folder, since the error code is
// dropped.
bool is_directory_followed(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

tl::expected<fs::path, int> write_through_link(const fs::path& target) {
    struct stat st {};
    // lstat looks at the link itself, where stat would see only what it points to. A path that
    // does not exist yet also returns unchanged, which is the normal case for a new export.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    // canonical needs every component to exist, so a dangling link or a loop of links ends as an
    // error here.
    fs::path resolved = fs::canonical(target, ec);
    if (ec) return tl::unexpected(ec.value());
    return resolved;
}

int write_partial_file(const fs::path& path, std::span<const std::uint8_t> data) {
    // O_EXCL makes the open fail if anything has this name, even a link. That failure returns
    // before the unlink below, so only a file created by this call is ever removed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers 6
        // from offset 4.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0) {
        while (::fsync(fd) != 0) {
            if (errno != EINTR) {
                err = errno;
                break;
            }
        }
    }
    // The descriptor is closed on failure too, but an earlier error is kept as the one reported.
    // EINTR is neither an error nor retried: on Linux the descriptor is already released, and its
    // number may belong to another file.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

std::string format_size_label(std::uint64_t bytes) {
    // 41943040 gives "40 MB" and 1000000 gives "1000000-byte"; zero divides evenly and gives "0
    // MB".
    if (bytes % 1048576 == 0) return fmt::format("{} MB", bytes / 1048576);
    return fmt::format("{}-byte", bytes);
}

Result<std::uint64_t> write_export_atomic(std::string_view path, std::span<const std::uint8_t> data,
                                          std::uint64_t limit, const ExportKind& kind) {
    // Trimming serves this test only. Later checks take the path as given, so one with a leading
    // space is refused as not absolute.
    if (trim_unicode_whitespace(path).empty()) {
        return fail(AppError::invalid_input(
            fmt::format("No export path was given — choose where to save the {}.", kind.noun)));
    }
    if (path.empty() || path.front() != '/') {
        return fail(
            AppError::invalid_input(fmt::format("The export path must be absolute (got \"{}\"). Choose the "
                                                "destination with the save dialog. Nothing was written.",
                                                path)));
    }
    if (path.back() == '/') {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" names a folder, not a file. Nothing was written.", path)));
    }
    const auto ext = path_extension(path);
    // Both sides are lowered, so "PNG" matches "png"; a path without an extension is refused as
    // well.
    if (!ext || !is_valid_utf8(*ext) || ascii_lower(*ext) != ascii_lower(kind.extension)) {
        return fail(AppError::invalid_input(
            fmt::format("Only .{} files can be written by {} (got \"{}\"). Nothing was written.",
                        kind.extension, kind.writer, path)));
    }
    if (data.empty()) {
        return fail(
            AppError::invalid_input("The export is empty — there is nothing to write. Nothing was written."));
    }
    // Data of exactly the limit is accepted.
    if (data.size() > limit) {
        return fail(AppError::invalid_input(
            fmt::format("The export is {} bytes, over the {} limit. Nothing was written.", data.size(),
                        format_size_label(limit))));
    }
    const fs::path target(path);
    const fs::path parent = target.parent_path();
    if (!is_directory_followed(parent)) {
        return fail(AppError::invalid_input(
            fmt::format("The folder {} does not exist. Nothing was written — choose an existing folder.",
                        parent.string())));
    }
    if (is_directory_followed(target)) {
        return fail(
            AppError::invalid_input(fmt::format("{} is a folder, not a file. Nothing was written.", path)));
    }

    // A link is written through: its target gets the content and the link stays.
    const auto through = write_through_link(target);
    if (!through) {
        return fail(
            AppError::invalid_input(fmt::format("{} is a link to a file that cannot be reached ({}). Nothing "
                                                "was written — choose the file itself, or fix the link.",
                                                path, errno_text(through.error()))));
    }
    const fs::path& final_path = *through;
    if (final_path != target && is_directory_followed(final_path)) {
        return fail(AppError::invalid_input(
            fmt::format("{} is a link to the folder {}, not to a file. Nothing was written.", path,
                        final_path.string())));
    }

    const fs::path folder = final_path.parent_path();
    auto written = write_file_atomic(final_path, data, OnExisting::Replace);
    if (!written) {
        const WriteFailure& f = written.error();
        // At this step the new content is already under its final name, so the message must not
        // claim that nothing was saved.
        if (f.step == WriteStep::SyncFolder) {
            return fail(
                AppError::message(fmt::format("{} was saved, but the folder could not be synced to storage: "
                                              "{}. A power cut now could lose it.",
                                              final_path.string(), errno_text(f.error))));
        }
        if (f.step == WriteStep::Rename) {
            return fail(
                AppError::message(fmt::format("Could not finish saving {}: {}. The partial file was removed; "
                                              "any file already at that path is unchanged.",
                                              final_path.string(), errno_text(f.error))));
        }
        // The folder named is that of the resolved file, while the file name comes from the path
        // the user gave; through a link the two can belong to different places.
        const auto name = last_path_component(path);
        return fail(AppError::message(fmt::format("Could not write into {}: {}. Nothing was written to {}.",
                                                  folder.string(), errno_text(f.error),
                                                  lossy_utf8(name ? *name : std::string_view{}))));
    }
    return static_cast<std::uint64_t>(data.size());
}

}  // namespace quorvex
