#pragma once
// An imported ICC profile: one `icc_profiles` row with its optional `icc_profile_links` row.
#include <cstdint>
#include <optional>
#include <string>

#include "base/record.h"

namespace quorvex::models {

struct IccProfileRecord {
    std::string id;
    std::string name;
    std::string file_name;
    std::string file_path;  // the managed copy
    std::string color_space;
    std::int64_t size_bytes = 0;
    std::string sha256;  // of the bytes as imported
    std::string imported_at;
    // What the profile was made for; all none when it has no link row.
    std::optional<std::string> printer_profile_id;
    std::optional<std::string> ink_set;
    std::optional<std::string> substrate_id;

    bool operator==(const IccProfileRecord&) const = default;
};

}  // namespace quorvex::models

template <>
struct quorvex::json::RecordTraits<quorvex::models::IccProfileRecord> {
    using I = quorvex::models::IccProfileRecord;
    static constexpr std::string_view name = "IccProfileRecord";
    static constexpr auto fields = std::make_tuple(
        field("id", &I::id), field("name", &I::name), field("fileName", &I::file_name),
        field("filePath", &I::file_path), field("colorSpace", &I::color_space),
        field("sizeBytes", &I::size_bytes), field("sha256", &I::sha256), field("importedAt", &I::imported_at),
        field("printerProfileId", &I::printer_profile_id), field("inkSet", &I::ink_set),
        field("substrateId", &I::substrate_id));
};
