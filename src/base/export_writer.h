#pragma once
// The writer for files that go to a path the user chose: checks the destination, then puts the
// file in place through the atomic writer (base/atomic_write.h). A failure never leaves a
// half-written file under the final name.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace quorvex {

// What the caller writes; fills the refusal messages.
struct ExportKind {
    std::string_view extension;  // the only extension allowed, without the dot ("png")
    std::string_view noun;       // "choose where to save the {noun}"
    std::string_view writer;     // "can be written by {writer}"
};

// Writes `data` to `path` (absolute, in an existing folder, with the kind's extension in any
// letter case). Writing through a symbolic link replaces the linked file. Returns the byte count.
// Blocks until the file is in place; holds no lock.
Result<std::uint64_t> write_export_atomic(std::string_view path, std::span<const std::uint8_t> data,
                                          std::uint64_t limit, const ExportKind& kind);

// "40 MB" for a whole number of mebibytes, otherwise "2147483647-byte".
std::string format_size_label(std::uint64_t bytes);

// The file a write to `target` lands in: `target` itself, or, when `target` is a symbolic link,
// the file it names (resolved whole), so that the write replaces that file and the link stays.
// The errno when a link cannot be followed.
tl::expected<std::filesystem::path, int> write_through_link(const std::filesystem::path& target);

// Writes the whole buffer to a new file that must not exist yet, then syncs it to storage.
// Returns 0 or the errno of the first failure; the file is removed again on failure.
int write_partial_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

}  // namespace quorvex
