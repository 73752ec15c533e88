/*
 * Carries content from a temporary file to its final name in fixed steps. write_bytes writes a
 * buffer itself, while write_file_atomic_with leaves the writing to a callback; both end in place,
 * which rename_durably enters directly. Helpers hand back 0 or an errno, and the calling step
 * wraps a non-zero one in a WriteFailure. The only shared state is the atomic hook pointer.
 */
#include "base/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.h"

namespace quorvex {
namespace fs = std::filesystem;
namespace {

// Stored with release and loaded with acquire, so whatever the setter prepared before installing
// the hook is visible to the thread that calls it.
std::atomic<WriteStepHook> step_hook{nullptr};

int hook_error(const fs::path& target, WriteStep step) {
    const WriteStepHook hook = step_hook.load(std::memory_order_acquire);
    return hook ? hook(target, step) : 0;
}

WriteOutcome failed(WriteStep step, int error) {
    return tl::unexpected(WriteFailure{step, error});
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, which cannot be opened for the folder sync,
    // so the current folder stands in.
    return folder.empty() ? fs::path(".") : folder;
}

int rename_entry(const fs::path& from, const fs::path& to, OnExisting on_existing) {
    switch (on_existing) {
        case OnExisting::Replace:
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        case OnExisting::Refuse:
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
            // Only these two codes mean that the flag is not supported. Any other, EEXIST above
            // all, is the real answer and must not reach the fallback.
            if (errno != EINVAL && errno != ENOSYS) return errno;
            // File systems whose rename takes no flags (NFS among them) get the same guarantee from a
            // hard link, which never replaces either.
            if (::link(from.c_str(), to.c_str()) != 0) return errno;
            ::unlink(from.c_str());
            return 0;
        case OnExisting::Exchange:
            // A plain rename is enough when the target is absent or an empty folder, and then
            // nothing remains under the source name. The swap is tried only when the target folder
            // has content.
            if (::rename(from.c_str(), to.c_str()) == 0) return 0;
            if (errno != EEXIST && errno != ENOTEMPTY) return errno;
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                                   : errno;
    }
    return EINVAL;
}

// The rename and the folder sync shared by every writer; `from` is removed when the rename fails.
WriteOutcome place(const fs::path& from, const fs::path& to, OnExisting on_existing, bool remove_on_failure) {
    int err = hook_error(to, WriteStep::Rename);
    if (err == 0) err = rename_entry(from, to, on_existing);
    if (err != 0) {
        // err was taken before this call, which may change errno. rename_durably passes false, so
        // the entry its caller prepared stays in place for another attempt.
        if (remove_on_failure) ::unlink(from.c_str());
        return failed(WriteStep::Rename, err);
    }
    err = hook_error(to, WriteStep::SyncFolder);
    if (err == 0) err = sync_path(folder_of(to));
    // A move between folders changes both, and the removal of the old name has to reach storage
    // too.
    if (err == 0 && folder_of(from) != folder_of(to)) err = sync_path(folder_of(from));
    if (err != 0) return failed(WriteStep::SyncFolder, err);
    return {};
}

int write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take less than it was offered: after 4096 of 10000 bytes the next call starts
        // at 4096 with 5904 left. An interrupted call is repeated from the same place.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

std::string WriteFailure::text() const {
    return fmt::format("{} (os error {})", std::error_code(error, std::generic_category()).message(), error);
}

std::string temp_file_name(std::string_view extension) {
    return fmt::format("{}{}.{}", temp_file_prefix, new_uuid_v4(), extension);
}

bool is_temp_file_name(std::string_view name) {
    if (!name.starts_with(temp_file_prefix)) return false;
    name.remove_prefix(temp_file_prefix.size());
    // 36 is the length of a UUID. After it comes either nothing or a dot with at least one more
    // character, so "<uuid>.tmp" passes and "<uuid>." does not.
    if (name.size() < 36 || (name.size() > 36 && (name[36] != '.' || name.size() == 37))) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

int sync_path(const fs::path& path) {
    // Reading access is enough for fsync, and a folder cannot be opened for writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = sync_fd(fd);
    ::close(fd);
    return err;
}

namespace {

// Writes `data` through a new temporary file and places it. `mode`: the file's exact
// permissions, or none for 0666 less the umask (a replaced file's own permissions when replacing).
WriteOutcome write_bytes(const fs::path& target, std::span<const std::uint8_t> data, OnExisting on_existing,
                         std::optional<mode_t> mode) {
    // Staying in the target's folder keeps the rename within one file system, where it is a single
    // step.
    const fs::path temporary = folder_of(target) / temp_file_name();
    int err = hook_error(target, WriteStep::Create);
    // O_EXCL makes the call fail if the name exists, so an existing file or link is never written
    // through.
    const int fd =
        err == 0 ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666)
                 : -1;
    if (fd < 0) return failed(WriteStep::Create, err != 0 ? err : errno);
    // Names the stage that a failure below is reported under, so it has to change before the sync
    // begins.
    WriteStep step = WriteStep::Write;
    err = hook_error(target, step);
    // Filled only when replacing without a given mode. The mask drops the file type bits: 0100640
    // becomes 0640. If the target does not exist, the condition ends there and the umask's result
    // stands.
    struct stat old {};
    if (err == 0 && mode) {
        // The umask may only have narrowed it; the file is to have exactly this mode.
        if (::fchmod(fd, *mode) != 0) err = errno;
    } else if (err == 0 && on_existing == OnExisting::Replace && ::stat(target.c_str(), &old) == 0 &&
               S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        // A replaced file keeps its permissions: the owner may have narrowed them on purpose.
        err = errno;
    }
    if (err == 0) err = write_all(fd, data);
    if (err == 0) {
        step = WriteStep::SyncFile;
        err = hook_error(target, step);
        if (err == 0) err = sync_fd(fd);
    }
    // A close error counts only if nothing failed earlier. EINTR is ignored because Linux has
    // already released the descriptor by then.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlink(temporary.c_str());
        return failed(step, err);
    }
    return place(temporary, target, on_existing, true);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

WriteOutcome write_file_atomic(const fs::path& target, std::span<const std::uint8_t> data,
                               OnExisting on_existing) {
    return write_bytes(target, data, on_existing, std::nullopt);
}

WriteOutcome write_file_atomic(const fs::path& target, std::string_view text, OnExisting on_existing) {
    return write_bytes(target, bytes_of(text), on_existing, std::nullopt);
}

WriteOutcome write_file_atomic(const fs::path& target, std::string_view text, OnExisting on_existing,
                               mode_t mode) {
    // Passing a mode, unlike the nullopt of the other overloads, switches off the copying of a
    // replaced file's permissions.
    return write_bytes(target, bytes_of(text), on_existing, mode);
}

WriteOutcome write_file_atomic_with(const fs::path& target, OnExisting on_existing,
                                    const std::function<int(const fs::path& temporary)>& fill,
                                    std::string_view temp_extension) {
    const fs::path temporary = folder_of(target) / temp_file_name(temp_extension);
    // Nothing is created at this step, so only the hook can make it fail; the file first appears
    // inside fill.
    int err = hook_error(target, WriteStep::Create);
    if (err != 0) return failed(WriteStep::Create, err);
    err = hook_error(target, WriteStep::Write);
    if (err == 0) err = fill(temporary);
    if (err != 0) {
        ::unlink(temporary.c_str());
        return failed(WriteStep::Write, err);
    }
    err = hook_error(target, WriteStep::SyncFile);
    // Opening by path works because fsync flushes the file whichever descriptor wrote it. If fill
    // returned 0 without making a file, the open fails and the error is reported as SyncFile.
    if (err == 0) err = sync_path(temporary);
    if (err != 0) {
        ::unlink(temporary.c_str());
        return failed(WriteStep::SyncFile, err);
    }
    return place(temporary, target, on_existing, true);
}

WriteOutcome rename_durably(const fs::path& from, const fs::path& to, OnExisting on_existing) {
    return place(from, to, on_existing, false);
}

void set_write_step_hook(WriteStepHook hook) {
    step_hook.store(hook, std::memory_order_release);
}

}  // namespace quorvex
