#pragma once
// The read-only inspection of a vendor's driver package folder: every regular file catalogued
// with its size, SHA-256 and category, configuration files scanned for telling keywords, driver
// INF files for USB ids, ICC profiles read through Little CMS. Nothing in the folder is written,
// run or followed out of it: links, FIFOs, sockets and device nodes are skipped, and each file is
// read through one descriptor opened without following a link and checked to be the regular file
// the walk saw. Blocks on the files: call it from a worker thread.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "inspection/vendor_report.h"

namespace quorvex::inspection {

inline constexpr std::size_t vendor_file_cap = 20000;
inline constexpr std::uint64_t vendor_hash_file_cap = 209715200;   // 200 MiB
inline constexpr std::uint64_t vendor_hash_budget = 2147483648;    // 2 GiB over one scan
inline constexpr std::uint64_t vendor_text_scan_cap = 2097152;     // 2 MiB
inline constexpr std::uint64_t vendor_icc_read_cap = 16777216;     // 16 MiB
inline constexpr std::size_t vendor_context_lines = 5;
inline constexpr std::size_t vendor_detail_line_chars = 80;
inline constexpr std::size_t vendor_ini_items = 40;

// One regular file the walk met, with the identity `lstat` gave it.
struct VendorWalkItem {
    std::string rel_path;
    std::filesystem::path full_path;
    std::uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// The whole inspection of the folder `root` (as the user gave it). "Not found: Vendor package
// path {root} is not accessible: {error}" when it cannot be made canonical, "Invalid input:
// Vendor package path {canonical} is not a directory", or the walk's refusal.
Result<VendorPackageReport> inspect_vendor_tree(const std::string& root);

// The report of walked items: each file opened once and checked to be the one the walk saw,
// hashed within the caps and budget, scanned by its category; then the findings.
VendorPackageReport catalogue_vendor_items(const std::filesystem::path& root, const std::vector<VendorWalkItem>& items,
                                           bool cap_reached);

// Appends the regular files below `folder` (names sorted as bytes, folders walked where they
// stand, nothing followed) until `vendor_file_cap` items are held; a file past it sets
// `cap_reached`. "cannot read directory {folder}: {error}" when any listing is refused.
Status walk_vendor_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                        std::vector<VendorWalkItem>& items, bool& cap_reached);

// Occurrences of `token` in `text` that start and end where a run of ASCII letters or of ASCII
// digits does: "rip" counts in "rip_settings", "my-rip" and "rip2", not in "ripper" or "acrorip".
std::uint64_t count_word_hits(std::string_view text, std::string_view token);

// The category of a relative path: its lower-cased extension first, then words in the path.
std::string vendor_file_category(std::string_view rel_path);

// A quoted line made safe to show: trimmed, C0 and C1 controls and DEL dropped, at most 80
// characters.
std::string sanitize_detail_line(std::string_view line);

// "OutputClass" for 'prtr' and the other six profile classes; the signature's four characters
// for any other.
std::string icc_device_class_name(std::uint32_t signature);

}  // namespace quorvex::inspection
