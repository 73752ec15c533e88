/*
 * Lays out a finished inspection report as plain text in a fixed order: heading, totals, findings,
 * importable profiles, then the catalog in the order the entries are held. Values are printed as
 * stored, so the totals are not recounted from the entries.
 */
#include "inspection/vendor_report.h"

#include <fmt/format.h>

namespace quorvex::inspection {
namespace {

// "- item" per item, or "(none)", then an empty line.
void list(std::string& out, const std::vector<std::string>& items) {
    if (items.empty()) out += "(none)\n";
    for (const auto& item : items) out += "- " + item + '\n';
    out += '\n';
}

}  // namespace

std::string render_vendor_package_report_text(const VendorPackageReport& r) {
    // The 27 '=' signs match the length of the title, and the dashed rules below match their
    // headings the same way, so rewording a heading means changing its count.
    std::string out = "ZUZUR VENDOR PACKAGE REPORT\n" + std::string(27, '=') + "\n\n";
    out += "Generated: " + r.generated_at + '\n';
    out += "Root:      " + r.root_path + '\n';
    out += fmt::format("Files:     {} ({} bytes total)\n\n", r.file_count, r.total_bytes);
    out += "This catalog was produced READ-ONLY: no vendor file was modified or executed.\n\n";
    out += "INTEROP FINDINGS\n" + std::string(16, '-') + '\n';
    list(out, r.interop_findings);
    out += "IMPORTABLE ICC PROFILES (CMYK output)\n" + std::string(37, '-') + '\n';
    list(out, r.importable_icc);
    out += "FILE CATALOG\n" + std::string(12, '-') + '\n';
    for (const auto& e : r.entries) {
        out += e.rel_path + '\n';
        out += fmt::format("  category: {}  size: {} bytes\n", e.category, e.size_bytes);
        out += "  sha256: " + e.sha256 + '\n';
        for (const auto& d : e.details) out += "  " + d + '\n';
    }
    return out;
}

}  // namespace quorvex::inspection
