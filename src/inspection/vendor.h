#pragma once
// The read-only inspection of a vendor's driver package folder: every regular file catalogued
// with its size, SHA-256 and category, configuration files scanned for telling keywords, driver
// INF files for USB ids, ICC profiles read through Little CMS. Nothing in the folder is written,
// run or followed out of it: links, FIFOs, sockets and device nodes are skipped, and each file is
// read through one descriptor opened without following a link and checked to be the regular file
// the walk saw. Blocks on the files: call it from a worker thread.
//
// Memory: a file is hashed in 64 KiB reads and scanned within its cap (2 MiB of text, 16 MiB of
// ICC profile); Little CMS reads a profile's description within eight times the profile and
// 1 MiB, so a tag stating more than its file holds takes no room for it. A folder's names are
// held while it is walked, one entry each, however many files it holds past the file cap.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "inspection/vendor_report.h"
#include "inspection/vendor_text.h"

namespace quorvex::inspection {

inline constexpr std::size_t vendor_file_cap = 20000;
inline constexpr std::uint64_t vendor_hash_file_cap = 209715200;  // 200 MiB
inline constexpr std::uint64_t vendor_hash_budget = 2147483648;   // 2 GiB over one scan
inline constexpr std::uint64_t vendor_text_scan_cap = 2097152;    // 2 MiB
inline constexpr std::uint64_t vendor_icc_read_cap = 16777216;    // 16 MiB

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
VendorPackageReport catalogue_vendor_items(const std::filesystem::path& root,
                                           const std::vector<VendorWalkItem>& items, bool cap_reached);

// Appends the regular files below `folder` (names sorted as bytes, folders walked where they
// stand, nothing followed) until `vendor_file_cap` items are held; a file past it sets
// `cap_reached`. "cannot read directory {folder}: {error}" when any listing is refused.
Status walk_vendor_tree(const std::filesystem::path& root, const std::filesystem::path& folder,
                        std::vector<VendorWalkItem>& items, bool& cap_reached);

// The canonical path of the file `rel_path` names inside the package `root_path`. Refused, in this
// order: an absolute `rel_path`; one with a ".." component, even one that stays inside; a root
// that cannot be made canonical; a file that cannot; a file that lies outside the canonical root
// (a link out of the package). An empty `rel_path` is the root itself.
Result<std::filesystem::path> resolve_vendor_file(const std::string& root_path, const std::string& rel_path);

// "OutputClass" for 'prtr' and the other six profile classes; the signature's four characters
// for any other.
std::string icc_device_class_name(std::uint32_t signature);

}  // namespace quorvex::inspection
