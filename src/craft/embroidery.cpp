/*
 * Reads a stitch file into memory within a size cap and passes its bytes to the DST inspection,
 * turning each way the read can fail into a message for the user. The bytes are held for the
 * length of the call and nothing is written.
 */
#include "craft/embroidery.h"

#include <fmt/format.h>

#include "base/file_read.h"

namespace quorvex::craft {

Result<protocol::StitchFileReport> inspect_dst_file(const std::string& path) {
    // A folder, FIFO or device is refused before it is opened, and a file past the cap from its
    // size before a byte is read.
    auto bytes = read_whole_file_bytes(path, protocol::dst_file_cap);
    if (!bytes) {
        const FileReadError& e = bytes.error();
        switch (e.kind) {
            case FileReadError::Kind::Folder:
            case FileReadError::Kind::NotRegular:
                return tl::unexpected(AppError::invalid_input(
                    fmt::format("{} is not a file, so there is no stitch file to read.", path)));
            case FileReadError::Kind::TooLarge:
                return tl::unexpected(AppError::invalid_input(
                    fmt::format("{} is {} bytes, past the {}-byte limit this app will read into memory for a "
                                "stitch file. The limit is a responsiveness policy of this app, not a "
                                "property of the format; nothing was read.",
                                path, e.size, protocol::dst_file_cap)));
            // Both kinds carry a system error number and share the message after the switch.
            case FileReadError::Kind::Open:
            case FileReadError::Kind::Read:
                break;
        }
        // The errno error is made for its text alone; the reply itself stays invalid input.
        return tl::unexpected(AppError::invalid_input(
            fmt::format("Cannot read {}: {}", path, AppError::io_errno(e.error).payload())));
    }
    // An empty file reads without error, so it needs its own test before the inspection.
    if (bytes->empty()) {
        return tl::unexpected(
            AppError::invalid_input(fmt::format("{} is empty — there are no stitches in it.", path)));
    }
    return protocol::inspect_dst_bytes(path, *bytes);
}

}  // namespace quorvex::craft
