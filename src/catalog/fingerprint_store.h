#pragma once
// The fingerprint store: one JSON document per identified device in the data directory's
// "fingerprints" folder, "<device key>.json", holding the device's key and its last 10
// fingerprints, newest first. A document is replaced whole through the atomic writer, so a reader
// sees the old or the new one. One that cannot be read is never overwritten: the next write for
// its device moves it aside as "<key>.json.corrupt-<n>" (n from 1 to 999) and starts a new history.
//
// Writes are serialised by the store's lock, from the key check to the rename, so concurrent
// identifications of one device lose no fingerprint. Listing and forgetting take no lock.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/file_read.h"
#include "profile_catalog/fingerprint.h"

namespace quorvex::catalog {

// Every readable device document, and one sentence per document that is not.
struct SavedDevices {
    std::vector<profile_catalog::SavedDevice> devices;  // newest first capture first, empty histories last
    std::vector<std::string> problems;
};

// What the device stores say of a file they could not read: the system's text, or why it is not
// a document at all.
std::string store_read_failure_text(const FileReadError& e, std::uint64_t cap);
// The file did not exist.
bool is_missing_file(const FileReadError& e);
// The name's extension is exactly "json": the text after its last dot, a dot that is not the
// name's first character. Temporary and upper-case ".JSON" names are not documents.
bool has_json_extension(const std::string& name);
// The documents of a store folder in the order the system lists them; a missing or unlistable
// folder has none, and entries that cannot be read are skipped.
std::vector<std::filesystem::path> store_documents(const std::filesystem::path& folder);

class FingerprintStore {
public:
    // `folder`: the data directory's "fingerprints" folder; made by the first write.
    explicit FingerprintStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // "<folder>/<key>.json", or the refusal of a key that is not 1 to 120 of a-z, 0-9 and "-"
    // (`not_a_device_key`). Touches nothing.
    tl::expected<std::filesystem::path, std::string> fingerprint_path(std::string_view key) const;

    // Puts the fingerprint at the front of its device's history (by its own key), keeps the first
    // 10 and stores the document. Success carries the notice of a document set aside, if one was;
    // a failure is the sentence or the system's text, with the document as it was (or, when this
    // call set it aside, absent).
    tl::expected<std::optional<std::string>, std::string> write_device_fingerprint(
        const profile_catalog::Fingerprint& fingerprint);

    // Every "*.json" document of the folder; a missing or unlistable folder gives two empty lists.
    SavedDevices load_saved_devices() const;

    // The newest fingerprint of the first listed device with exactly this key (the key's form is
    // not tested), or not found: "Nothing is saved for this device. Identify it first."
    tl::expected<profile_catalog::Fingerprint, AppError> latest_fingerprint(std::string_view key) const;

    // Deletes the device's document: true when one was removed, false when there was none.
    // A refused key or a failed removal is invalid input with its text. Set-aside copies stay.
    Result<bool> forget_device_fingerprint(std::string_view key) const;

private:
    std::filesystem::path folder_;
    std::mutex write_lock_;
};

}  // namespace quorvex::catalog

template <>
struct quorvex::json::RecordTraits<quorvex::catalog::SavedDevices> {
    using T = quorvex::catalog::SavedDevices;
    static constexpr std::string_view name = "SavedDevices";
    static constexpr auto fields =
        std::make_tuple(field("devices", &T::devices), field("problems", &T::problems));
};
