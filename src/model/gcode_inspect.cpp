#include "model/gcode_inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/unique_fd.h"
#include "model/toolpath.h"

namespace quorvex::model {

static_assert(gcode_inspect_read_block <= protocol::gcode_inspect_max_line_bytes,
              "a line that begins in a block must fit within the longest line");

namespace {

AppError cannot_read(const std::string& path, int error) {
    return AppError::invalid_input(fmt::format("Cannot read {}: {}", path, std::strerror(error)));
}

// Exactly `length` bytes at `offset`, appended to `out`; a short read is the file shrinking
// under us.
Result<void> read_exactly(int fd, const std::string& path, std::uint64_t offset, std::uint64_t length,
                          std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + length);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(cannot_read(path, errno));
        }
        if (n == 0) {
            return fail(
                AppError::invalid_input(fmt::format("Cannot read {}: the file ended after {} of {} bytes",
                                                    path, offset + done, offset + length)));
        }
        done += static_cast<std::uint64_t>(n);
    }
    return {};
}

// The position just after the `lines`-th line feed of `bytes` (decoding keeps every line feed,
// so lines counted in the walked text are found again in the bytes).
std::size_t after_line_feeds(std::string_view bytes, std::uint64_t lines) {
    std::size_t at = 0;
    for (std::uint64_t k = 0; k < lines; ++k) {
        const void* nl = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (nl == nullptr) return bytes.size();
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
    }
    return at;
}

}  // namespace

Result<protocol::GcodeInspectionReport> inspect_gcode_file(
    const std::string& path, const std::optional<protocol::BuildVolumeMm>& volume) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(st.st_mode)) {
        return fail(
            AppError::invalid_input(fmt::format("{} is not a file, so there is no G-code to read.", path)));
    }
    if (st.st_size == 0) {
        return fail(AppError::invalid_input(fmt::format("{} is empty — there is no G-code in it.", path)));
    }
    // Non-blocking, so that a FIFO put in the file's place after the look cannot hold the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail(cannot_read(path, errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return fail(cannot_read(path, errno));
    if (!S_ISREG(opened.st_mode)) {
        return fail(
            AppError::invalid_input(fmt::format("{} is not a file, so there is no G-code to read.", path)));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    using protocol::GcodeWalkLimit;

    // The walk, one block at a time: each piece handed on ends at a line feed, and the bytes of an
    // unfinished line wait in `pending` for the next block (a line feed never falls inside a
    // UTF-8 sequence, so each piece decodes as it would within the whole).
    protocol::GcodeWalkState state;
    protocol::GcodeWalkResult walked;
    std::string pending;
    std::uint64_t offset = 0;      // the next byte of the file to read
    std::uint64_t stopped_at = 0;  // where in the file the walk stopped, when it stopped early
    std::uint64_t supplied = 0;    // the decoded text handed to the walk
    std::uint64_t bytes_read = 0;
    bool first = true;
    std::size_t skip = 0;  // the mark's bytes at the start of `pending`, until the first piece goes
    while (offset < size) {
        const std::uint64_t block = std::min(size - offset, gcode_inspect_read_block);
        const std::uint64_t pending_start = offset - pending.size();
        if (auto read = read_exactly(fd.get(), path, offset, block, pending); !read)
            return fail(std::move(read.error()));
        offset += block;
        bytes_read += block;
        // A byte-order mark is dropped from the first piece.
        if (first && pending.size() >= 3) {
            first = false;
            if (std::string_view(pending).starts_with("\xEF\xBB\xBF")) skip = 3;
        }
        const std::size_t last_lf =
            offset == size ? pending.size() : pending.rfind('\n') + 1;  // npos + 1 == 0
        if (last_lf <= skip) {
            if (pending.size() - skip > protocol::gcode_inspect_max_line_bytes) {
                walked.limit = GcodeWalkLimit::MaxLineBytes;
                stopped_at = pending_start + skip;
                break;
            }
            continue;
        }
        // Only the first line can have begun in an earlier block; every other line of the piece
        // lies within this one, which is no longer than a line may be.
        const std::size_t first_end = std::min(pending.find('\n', skip), pending.size());
        if (first_end - skip > protocol::gcode_inspect_max_line_bytes) {
            walked.limit = GcodeWalkLimit::MaxLineBytes;
            stopped_at = pending_start + skip;
            break;
        }
        const std::string_view piece = std::string_view(pending).substr(skip, last_lf - skip);
        // Valid text (nearly every file) is walked where it lies; only a piece with invalid
        // sequences is copied to be repaired.
        std::string repaired;
        std::string_view text = piece;
        if (!is_valid_gcode_text(piece)) text = repaired = gcode_text_from_bytes(std::string(piece));
        supplied += text.size();
        const std::uint64_t lines_before = walked.lines_consumed;
        walked = protocol::continue_gcode_walk(state, text, walked, protocol::gcode_inspect_max_lines,
                                               protocol::gcode_inspect_max_bytes);
        if (walked.limit != GcodeWalkLimit::None) {
            stopped_at = pending_start + skip + after_line_feeds(piece, walked.lines_consumed - lines_before);
            break;
        }
        pending.erase(0, last_lf);
        skip = 0;
    }
    pending = std::string();

    // A walk that stopped early: the end of the file, for its comments only. It starts no earlier
    // than the walk's stop, and past it only after a line feed, so no line is read from its middle.
    std::uint64_t tail_length = 0;
    if (walked.limit != GcodeWalkLimit::None) {
        const std::uint64_t start =
            std::max(stopped_at, size > protocol::gcode_tail_window ? size - protocol::gcode_tail_window : 0);
        std::string bytes;
        if (start < size) {
            if (auto read = read_exactly(fd.get(), path, start, size - start, bytes); !read)
                return fail(std::move(read.error()));
            bytes_read += size - start;
        }
        std::string_view tail = bytes;
        if (start > stopped_at) {
            const std::size_t lf = tail.find('\n');
            tail = lf == std::string_view::npos ? std::string_view() : tail.substr(lf + 1);
        }
        if (!tail.empty()) {
            const std::string text = gcode_text_from_bytes(std::string(tail));
            protocol::harvest_tail_comments(state, text);
            tail_length = text.size();
        }
    }
    fd.reset();
    // A walk that reached the end covered the whole text it was handed.
    const std::uint64_t total = walked.limit == GcodeWalkLimit::None ? supplied : size;
    protocol::ScanCoverage coverage =
        protocol::build_scan_coverage(walked.lines_consumed, walked.bytes_consumed, tail_length, walked.limit,
                                      supplied + tail_length, total);
    return protocol::finish_gcode_inspection(path, display_file_name(path), size, bytes_read,
                                             std::move(state), std::move(coverage), volume);
}

}  // namespace quorvex::model
