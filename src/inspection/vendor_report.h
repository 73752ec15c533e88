#pragma once
// The report of one vendor package inspection: every cataloged file with its size, SHA-256 (or
// why there is none), category and detail lines, the package-wide findings and the CMYK profiles
// the ICC store would take. Stored compact as the setting "last_vendor_report"; every member is
// required on reading, unknown keys are skipped.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"

namespace quorvex::inspection {

struct VendorFileEntry {
    std::string rel_path;  // below the root, components joined by "/"
    std::uint64_t size_bytes = 0;
    // 64 lower-case hex digits, or "SKIPPED_TOO_LARGE", "SKIPPED_HASH_BUDGET", "UNREADABLE"; any
    // text reads.
    std::string sha256;
    // "ARCHIVE", "CONFIG", "CURVE", "ICC_PROFILE", "EXECUTABLE", "DRIVER", "RIP_PRESET",
    // "DOCUMENT", "IMAGE" or "OTHER"; any text reads.
    std::string category;
    std::vector<std::string> details;

    bool operator==(const VendorFileEntry&) const = default;
};

struct VendorPackageReport {
    std::string generated_at;
    std::string root_path;  // canonical, invalid UTF-8 replaced
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    std::vector<VendorFileEntry> entries;  // walk order
    std::vector<std::string> interop_findings;
    std::vector<std::string> importable_icc;  // relative paths of the CMYK profiles, walk order

    bool operator==(const VendorPackageReport&) const = default;
};

// The report as plain text for a technician: the findings, the importable profiles and every
// entry with its details, texts as they stand, every line ending in a line feed. Never fails.
std::string render_vendor_package_report_text(const VendorPackageReport& report);

}  // namespace quorvex::inspection

template <>
struct quorvex::json::RecordTraits<quorvex::inspection::VendorFileEntry> {
    using R = quorvex::inspection::VendorFileEntry;
    static constexpr std::string_view name = "VendorFileEntry";
    static constexpr auto fields = std::make_tuple(
        field("relPath", &R::rel_path), field("sizeBytes", &R::size_bytes), field("sha256", &R::sha256),
        field("category", &R::category), field("details", &R::details));
};

template <>
struct quorvex::json::RecordTraits<quorvex::inspection::VendorPackageReport> {
    using R = quorvex::inspection::VendorPackageReport;
    static constexpr std::string_view name = "VendorPackageReport";
    static constexpr auto fields =
        std::make_tuple(field("generatedAt", &R::generated_at), field("rootPath", &R::root_path),
                        field("fileCount", &R::file_count), field("totalBytes", &R::total_bytes),
                        field("entries", &R::entries), field("interopFindings", &R::interop_findings),
                        field("importableIcc", &R::importable_icc));
};
