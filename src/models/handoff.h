#pragma once
// The records of hand-off deliveries: the folders other programs watch, one file a delivery
// wrote, and the ledger row of a delivery. The ledger is shop evidence of what left the program;
// its rows keep the folder's path and the job's name as they were at the time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace quorvex::models {

// One file written into a hand-off folder: its final name in the folder (not a path), its size
// and the lower-case hex SHA-256 of exactly the bytes written.
struct DeliveredFile {
    std::string file_name;
    std::uint64_t bytes = 0;
    std::string sha256;

    bool operator==(const DeliveredFile&) const = default;
};

// A folder registered by the operator; names and paths need not be unique.
struct HandoffFolder {
    std::string id;
    std::string name;                 // trimmed, never empty
    std::string path;                 // trimmed; an existing directory when it was saved
    std::optional<std::string> note;  // trimmed; none when blank
    std::string created_at;

    bool operator==(const HandoffFolder&) const = default;
};

// One delivery as the ledger keeps it: the manifest first, then the artwork file.
struct HandoffDelivery {
    std::string id;
    std::string job_id;
    std::string job_name;
    std::string folder_id;
    std::string folder_path;
    std::vector<DeliveredFile> files;
    std::int64_t bytes_total = 0;  // the sum of the files' bytes
    std::string delivered_at;

    bool operator==(const HandoffDelivery&) const = default;
};

}  // namespace quorvex::models

namespace quorvex::json {

template <>
struct RecordTraits<models::DeliveredFile> {
    using F = models::DeliveredFile;
    static constexpr std::string_view name = "DeliveredFile";
    static constexpr auto fields = std::make_tuple(field("fileName", &F::file_name),
                                                   field("bytes", &F::bytes), field("sha256", &F::sha256));
};

template <>
struct RecordTraits<models::HandoffFolder> {
    using F = models::HandoffFolder;
    static constexpr std::string_view name = "HandoffFolder";
    static constexpr auto fields =
        std::make_tuple(field("id", &F::id), field("name", &F::name), field("path", &F::path),
                        field("note", &F::note), field("createdAt", &F::created_at));
};

template <>
struct RecordTraits<models::HandoffDelivery> {
    using D = models::HandoffDelivery;
    static constexpr std::string_view name = "HandoffDelivery";
    static constexpr auto fields = std::make_tuple(
        field("id", &D::id), field("jobId", &D::job_id), field("jobName", &D::job_name),
        field("folderId", &D::folder_id), field("folderPath", &D::folder_path), field("files", &D::files),
        field("bytesTotal", &D::bytes_total), field("deliveredAt", &D::delivered_at));
};

}  // namespace quorvex::json
