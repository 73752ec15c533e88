#pragma once
// The one way the program puts a whole file under its final name. The content goes to a
// temporary file in the target's own folder, is synced to storage, renamed onto the final name
// (replacing what is there or not, as the caller says), and the folder is synced so that the new
// name survives a power cut. A failure before the rename leaves whatever was under the final name
// whole and removes the temporary file. Holds no lock; safe from any thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvex {

// What happens when the final name is taken: Replace swaps it for the new file in one step;
// Refuse fails the rename with EEXIST and leaves it alone; Exchange (folders) swaps the two, so
// that the earlier entry is then under the source name for the caller to remove.
enum class OnExisting : std::uint8_t { Replace, Refuse, Exchange };

// The steps of a write, in order.
enum class WriteStep : std::uint8_t { Create, Write, SyncFile, Rename, SyncFolder };

// Where a write stopped and the errno it met. Only a SyncFolder failure leaves the new content
// under the final name (not yet known to survive a power cut).
struct WriteFailure {
    WriteStep step = WriteStep::Create;
    int error = 0;
    // The system's text for `error`.
    std::string text() const;
};
using WriteOutcome = tl::expected<void, WriteFailure>;

// Temporary files are ".quorvex-partial-<uuid v4>.<extension>" ("tmp" unless the writer needs its
// encoder to see another), hidden from file managers and never a name any store uses, so
// start-up can recognise what a crash left behind by its name alone.
inline constexpr std::string_view temp_file_prefix = ".quorvex-partial-";
std::string temp_file_name(std::string_view extension = "tmp");
// True for names made by temp_file_name, and for the same prefix and UUID without an extension.
bool is_temp_file_name(std::string_view name);

// Writes `data` to `target`, mode 0666 less the umask for a new file; a replaced file keeps its
// permissions.
WriteOutcome write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                               OnExisting on_existing);
WriteOutcome write_file_atomic(const std::filesystem::path& target, std::string_view text,
                               OnExisting on_existing);
// The same, the file created with exactly `mode` whatever the umask or the replaced file's
// permissions (0600 for a file only its owner may read): it never exists under wider ones.
WriteOutcome write_file_atomic(const std::filesystem::path& target, std::string_view text,
                               OnExisting on_existing, mode_t mode);

// For writers that produce the file themselves (an encoder that writes to a path): `fill` writes
// the whole content to the temporary path it gets, which does not exist yet, and returns 0 or an
// errno. The file is then synced, renamed and its folder synced as above. The temporary name
// ends in `temp_extension`, for encoders that choose the format by the name.
WriteOutcome write_file_atomic_with(const std::filesystem::path& target, OnExisting on_existing,
                                    const std::function<int(const std::filesystem::path& temporary)>& fill,
                                    std::string_view temp_extension = "tmp");

// Moves an entry the caller prepared and synced (a staging folder) to `to` in the same file
// system, then syncs the folder of `to` (and of `from`, when it differs). Steps Rename and
// SyncFolder only.
WriteOutcome rename_durably(const std::filesystem::path& from, const std::filesystem::path& to,
                            OnExisting on_existing);

// Flushes a file's content, or a folder's entries, to storage: 0 or the errno.
int sync_path(const std::filesystem::path& path);

// For tests only: called before each step with the final name; a non-zero return fails that step
// with that errno. A hook may block to hold a step open. Null removes it. Not for production code.
using WriteStepHook = int (*)(const std::filesystem::path& target, WriteStep step);
void set_write_step_hook(WriteStepHook hook);

}  // namespace quorvex
