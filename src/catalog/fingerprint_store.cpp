/*
 * Keeps fingerprint histories on disk as one JSON document per device key and reads them back. A
 * write is a read, change and replace of one document under the lock: the key is checked, the old
 * history loaded, the new entry put in front, the list trimmed and the file swapped. Both the full
 * listing and the lookup of a latest fingerprint go through one folder scan, which turns a bad
 * document into a problem sentence and carries on with the rest.
 */
#include "catalog/fingerprint_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/file_read.h"

namespace quorvex::catalog {
namespace fs = std::filesystem;
using profile_catalog::Fingerprint;
using profile_catalog::SavedDevice;

namespace {

// Documents hold at most 10 fingerprints; anything far beyond that is not one of ours.
constexpr std::uint64_t document_cap = 64ull << 20;
// With all 999 names taken, the write is refused and the unreadable document stays where it is.
constexpr int max_corrupt_copies = 999;

}  // namespace

std::string store_read_failure_text(const FileReadError& e, std::uint64_t cap) {
    switch (e.kind) {
        case FileReadError::Kind::Folder:
            return std::strerror(EISDIR);
        case FileReadError::Kind::NotRegular:
            return "not a regular file";
        case FileReadError::Kind::TooLarge:
            return fmt::format("larger than {} bytes", cap);
        default:
            return std::strerror(e.error);
    }
}

bool is_missing_file(const FileReadError& e) {
    // Both parts matter: a file that exists but cannot be opened, for instance for lack of
    // permission, must not pass as missing, or a write would start an empty history in its place.
    return e.kind == FileReadError::Kind::Open && e.error == ENOENT;
}

bool has_json_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // In "a.b.json" the last dot is at 3, so the text from 4 on is compared. "a.json.corrupt-1"
    // yields "corrupt-1", which keeps set-aside copies out of the listings.
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

std::vector<fs::path> store_documents(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (has_json_extension(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

tl::expected<Fingerprint, AppError> FingerprintStore::latest_fingerprint(std::string_view key) const {
    for (SavedDevice& device : load_saved_devices().devices) {
        // The key compared is the one inside the document, not the one in its file name.
        if (device.device_key != key) continue;
        // An empty history ends the search as not found; a later document with the same key is not
        // looked at.
        if (device.history.empty()) break;
        return std::move(device.history.front());
    }
    return tl::unexpected(AppError::not_found("Nothing is saved for this device. Identify it first."));
}

tl::expected<fs::path, std::string> FingerprintStore::fingerprint_path(std::string_view key) const {
    if (!profile_catalog::is_device_key(key)) return tl::unexpected(profile_catalog::not_a_device_key(key));
    return folder_ / (std::string(key) + ".json");
}

tl::expected<std::optional<std::string>, std::string> FingerprintStore::write_device_fingerprint(
    const Fingerprint& fingerprint) {
    std::lock_guard lock(write_lock_);
    auto path = fingerprint_path(fingerprint.device_key);
    if (!path) return tl::unexpected(path.error());
    std::error_code ec;
    // An existing folder is no error, so ec is tested and not the returned bool.
    fs::create_directories(folder_, ec);
    if (ec) return tl::unexpected(ec.message());

    // The starting point when there is no document yet or an unreadable one was moved away; a
    // document that parses replaces it whole.
    SavedDevice document{fingerprint.device_key, {}};
    std::optional<std::string> notice;
    auto text = read_whole_file(*path, document_cap);
    if (!text && !is_missing_file(text.error())) {
        // A document that cannot be read at the moment may still be intact, so it is left in place
        // and the write fails. Only text that was read but does not parse is set aside below.
        return tl::unexpected(
            fmt::format("{}: {}", path->string(), store_read_failure_text(text.error(), document_cap)));
    }
    if (text) {
        auto stored = json::from_text<SavedDevice>(*text);
        if (stored) {
            document = std::move(*stored);
        } else {
            // Never overwrite what cannot be read: keep it under the first free number.
            std::optional<fs::path> aside;
            // With copies 1 and 2 present, n = 3 gives the first name that stat does not find, and
            // setting aside ends the loop.
            for (int n = 1; n <= max_corrupt_copies && !aside; ++n) {
                fs::path candidate = *path;
                candidate += fmt::format(".corrupt-{}", n);
                struct stat st {};
                if (::stat(candidate.c_str(), &st) != 0) aside = std::move(candidate);
            }
            if (!aside) {
                return tl::unexpected(fmt::format(
                    "{} could not be read, and too many corrupt copies are already kept beside it.",
                    path->string()));
            }
            // A failed rename must stop the write: going on would replace the very file that was
            // to be kept.
            fs::rename(*path, *aside, ec);
            if (ec) return tl::unexpected(ec.message());
            notice = fmt::format(
                "The saved fingerprints for this device could not be read ({}). They were kept as {} and a "
                "new history was started.",
                stored.error(), aside->string());
        }
    }

    // A full history of 10 grows to 11 and is cut back to 10, which drops the oldest entry.
    // latest_fingerprint and the sort in load_saved_devices rely on the newest being at the front.
    document.history.insert(document.history.begin(), fingerprint);
    if (document.history.size() > profile_catalog::max_fingerprints_per_device) {
        document.history.resize(profile_catalog::max_fingerprints_per_device);
    }
    // Synced before the rename, so that a power cut leaves the old document or the new one, never
    // an empty file whose whole history would then be set aside.
    if (auto written = write_file_atomic(*path, json::to_pretty_text(document), OnExisting::Replace);
        !written) {
        return tl::unexpected(written.error().text());
    }
    return notice;
}

SavedDevices FingerprintStore::load_saved_devices() const {
    SavedDevices out;
    for (const fs::path& path : store_documents(folder_)) {
        auto text = read_whole_file(path, document_cap);
        if (!text) {
            out.problems.push_back(fmt::format("A saved fingerprint could not be read ({}).",
                                               store_read_failure_text(text.error(), document_cap)));
            continue;
        }
        auto device = json::from_text<SavedDevice>(*text);
        if (!device) {
            out.problems.push_back(fmt::format("A saved fingerprint could not be read ({}: {}).",
                                               path.string(), device.error()));
            continue;
        }
        out.devices.push_back(std::move(*device));
    }
    std::ranges::stable_sort(out.devices, [](const SavedDevice& a, const SavedDevice& b) {
        // front() on an empty history is undefined, so empties are decided first. Two empty
        // histories compare false both ways and count as equal, which keeps the ordering valid for
        // the sort.
        if (a.history.empty() || b.history.empty()) return !a.history.empty() && b.history.empty();
        return a.history.front().captured_at > b.history.front().captured_at;
    });
    return out;
}

Result<bool> FingerprintStore::forget_device_fingerprint(std::string_view key) const {
    auto path = fingerprint_path(key);
    if (!path) return fail(AppError::invalid_input(path.error()));
    std::error_code ec;
    // remove gives false without setting ec when the file does not exist, so "nothing to forget"
    // is a success and not a failure.
    const bool removed = fs::remove(*path, ec);
    if (ec) return fail(AppError::invalid_input(ec.message()));
    return removed;
}

}  // namespace quorvex::catalog
