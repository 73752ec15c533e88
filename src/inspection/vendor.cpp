/*
 * Walks a vendor package folder, catalogues its regular files and turns the result into a report
 * with findings. `inspect_vendor_tree` resolves the root and has `walk_vendor_tree` list the files
 * first; `catalogue_vendor_items` then takes the list in order, opening, hashing and scanning one
 * file at a time. Because walk and reading are separate steps, each file is matched again by
 * device and inode when it is opened. One `Scan` is handed through all items and carries the
 * hashing total, the ICC tally and the INF evidence, which `findings` sums up at the end.
 * `resolve_vendor_file` stands apart: it maps a relative path back to a file inside the root.
 */
#include "inspection/vendor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/digest.h"
#include "base/text.h"
#include "base/time.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "inspection/vendor_text.h"
#include "rip/icc_store.h"
#include "rip/lcms.h"

namespace quorvex::inspection {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t hash_read_size = 65536;

std::string errno_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The file the walk saw, opened once: no link followed, a FIFO not waited on, and refused unless
// it is still the same regular file (device and inode).
struct OpenedItem {
    UniqueFd fd;
    // Stays 0 when the open succeeded but the file was not the walked one, so `mismatch` has to be
    // tested before this is put into words.
    int error = 0;          // why it could not be opened (errno)
    bool mismatch = false;  // a link, or not the regular file the walk saw
    bool usable() const { return fd.get() >= 0 && !mismatch; }
};

OpenedItem open_item(const VendorWalkItem& item) {
    OpenedItem opened;
    // O_NOFOLLOW covers only the last name of the path. A parent folder replaced since the walk is
    // noticed by the device and inode comparison below.
    const int fd = ::open(item.full_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.error = errno;
        // A link now stands where the walk saw a file: not the file catalogued.
        opened.mismatch = opened.error == ELOOP;
        return opened;
    }
    // Owned from here on, so the descriptor is closed on every return, also when the file turns
    // out not to match.
    opened.fd = UniqueFd(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != item.device ||
        st.st_ino != item.inode) {
        opened.mismatch = true;
    }
    return opened;
}

// Up to `cap` bytes from the start of the open file; the errno of a failed read otherwise.
tl::expected<std::string, int> read_capped(int fd, std::uint64_t cap) {
    std::string out;
    std::array<char, hash_read_size> buf{};
    while (out.size() < cap) {
        // The last read is cut to what is left: with a cap of 100000 the reads ask for 65536 and
        // then 34464 bytes. A file that has grown since the walk is therefore cut at the cap.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), cap - out.size()));
        // The offset is the number of bytes held so far, so a short read simply continues where it
        // ended.
        const ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(errno);
        }
        // End of file before the cap: the text is shorter than `cap`, and empty for an empty file.
        if (n == 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// The whole file through SHA-256 in 64 KiB reads; the errno of a failed read otherwise.
tl::expected<std::string, int> hash_file(int fd) {
    Sha256 digest;
    std::array<std::uint8_t, hash_read_size> buf{};
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(errno);
        }
        if (n == 0) break;
        digest.update(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    return digest.hex();
}

// The run's shared state: hashing total and flags, the colour-space tally, importable profiles
// and the INF evidence.
struct Scan {
    // Bytes of the files hashed successfully, by their walked sizes; skipped and unreadable files
    // add nothing.
    std::uint64_t hashed = 0;
    bool budget_exhausted = false;
    // A vector rather than a map, so the colour spaces are reported in the order in which they
    // were first met.
    std::vector<std::pair<std::string, std::uint64_t>> tally;
    std::vector<std::string> importable;
    std::set<std::pair<std::string, std::string>> inf_evidence;  // (device id, relative path)
};

// Adds the keyword lines and, for an INI file, its structure line. The size test uses the walk's
// size, so an oversized file is named as skipped without being read.
void text_scan(const VendorWalkItem& item, int fd, std::vector<std::string>& details) {
    if (item.size > vendor_text_scan_cap) {
        details.push_back(
            fmt::format("text scan skipped: file exceeds the {} byte text-scan cap", vendor_text_scan_cap));
        return;
    }
    auto bytes = read_capped(fd, vendor_text_scan_cap);
    // A failed read adds no line here, unlike in `icc_check`, which names it.
    if (!bytes) return;
    // The readers take the bytes as read: keywords and ids are ASCII, and a byte of a broken
    // sequence is no letter or digit before decoding as after; what is quoted is decoded then.
    for (auto& line : keyword_detail_lines(*bytes)) details.push_back(std::move(line));
    // The category alone does not tell an INI file from the other text files, so the name decides,
    // in any case: "Setup.INI" counts.
    if (!ascii_lower(item.rel_path).ends_with(".ini")) return;
    if (auto line = ini_structure_line(*bytes)) details.push_back(std::move(*line));
}

void inf_scan(const VendorWalkItem& item, int fd, std::vector<std::string>& details, Scan& scan) {
    if (item.size > vendor_text_scan_cap) return;
    auto bytes = read_capped(fd, vendor_text_scan_cap);
    if (!bytes) return;
    for (const auto& id : inf_device_ids(*bytes)) {
        details.push_back("device id: " + id);
        // The set drops repeats: an id returned twice for one file is one piece of evidence, while
        // the same id in two files is two.
        scan.inf_evidence.emplace(id, item.rel_path);
    }
}

// Describes a profile and counts it in the tally. Each early return leaves the tally alone, so it
// counts only profiles that Little CMS could open, importable or not.
void icc_check(const VendorWalkItem& item, int fd, std::vector<std::string>& details, Scan& scan) {
    if (item.size > vendor_icc_read_cap) {
        details.push_back(
            fmt::format("ICC parse skipped: file exceeds the {} byte ICC read cap", vendor_icc_read_cap));
        return;
    }
    auto bytes = read_capped(fd, vendor_icc_read_cap);
    if (!bytes) {
        details.emplace_back("unreadable ICC (file could not be read)");
        return;
    }
    // Declared before the profile so that it is destroyed after it; the profile is opened in this
    // context.
    rip::lcms::Context context;  // keeps Little CMS's complaints about a broken profile to itself
    // An empty file is not given to Little CMS at all; the null profile takes it to the same
    // "could not parse" line as a broken one.
    rip::lcms::Profile profile(bytes->empty()
                                   ? nullptr
                                   : cmsOpenProfileFromMemTHR(context.get(), bytes->data(),
                                                              static_cast<cmsUInt32Number>(bytes->size())));
    if (!profile) {
        details.emplace_back("unreadable ICC (lcms2 could not parse it)");
        return;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    const std::string space_name = rip::icc_color_space_label(static_cast<std::uint32_t>(space));
    const std::string class_name =
        icc_device_class_name(static_cast<std::uint32_t>(cmsGetDeviceClass(profile.get())));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    if (auto description = rip::icc_profile_description(std::span<const std::uint8_t>(data, bytes->size()))) {
        details.push_back("ICC description: " + *description);
    }
    details.push_back("ICC colour space: " + space_name);
    details.push_back("ICC device class: " + class_name);
    // Marked by the store's own check, so that no profile is offered that the import then refuses.
    if (rip::check_cmyk_output_profile(item.rel_path, std::span<const std::uint8_t>(data, bytes->size()))) {
        details.emplace_back("importable: CMYK profile — accepted by the colour-management store");
        scan.importable.push_back(item.rel_path);
    }
    profile.reset();
    const auto it = std::find_if(scan.tally.begin(), scan.tally.end(),
                                 [&](const auto& p) { return p.first == space_name; });
    if (it == scan.tally.end()) {
        scan.tally.emplace_back(space_name, 1);
    } else {
        ++it->second;
    }
}

// Builds one entry: the hash first, then the scan its category calls for, both through a single
// descriptor, so that digest and details describe the same file.
VendorFileEntry catalogue(const VendorWalkItem& item, Scan& scan) {
    VendorFileEntry entry;
    entry.rel_path = item.rel_path;
    entry.size_bytes = item.size;
    entry.category = vendor_file_category(item.rel_path);
    // Opened before the size limits are looked at, because a mismatch must also stop the scans of
    // a file whose hashing is skipped.
    OpenedItem opened = open_item(item);

    // Saturates instead of wrapping: a sum past the 64-bit range would come out small and seem to
    // fit the budget.
    const std::uint64_t total = item.size > std::numeric_limits<std::uint64_t>::max() - scan.hashed
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : scan.hashed + item.size;
    if (item.size > vendor_hash_file_cap) {
        entry.details.push_back(
            fmt::format("hashing skipped: file size {} bytes exceeds the per-file cap of {} bytes", item.size,
                        vendor_hash_file_cap));
        entry.sha256 = "SKIPPED_TOO_LARGE";
    } else if (total > vendor_hash_budget) {
        entry.details.push_back(fmt::format(
            "hashing skipped: the scan-wide {} byte hashing budget was exhausted", vendor_hash_budget));
        entry.sha256 = "SKIPPED_HASH_BUDGET";
        // The total is not raised for a skipped file, so a later, smaller one can still fit. With
        // a budget of 100 and 90 already hashed, a file of 20 is skipped and a following file of
        // 10 is hashed.
        scan.budget_exhausted = true;
    } else {
        // Starts out as the error of the open, which is what gets reported when there is no
        // descriptor to hash; a usable file replaces it.
        tl::expected<std::string, int> digest = tl::unexpected(opened.error);
        if (opened.usable()) digest = hash_file(opened.fd.get());
        if (opened.mismatch) {
            entry.details.emplace_back("hashing failed: not a regular file");
            entry.sha256 = "UNREADABLE";
        } else if (!digest) {
            entry.details.push_back("hashing failed: " + errno_text(digest.error()));
            entry.sha256 = "UNREADABLE";
        } else {
            entry.sha256 = std::move(*digest);
            scan.hashed += item.size;
        }
    }
    // Whatever now stands under the walked name is not what the walk catalogued: read nothing of it.
    if (opened.mismatch) return entry;
    // -1 when it could not be opened: each scan still says what its size decides, then finds the
    // file unreadable.
    const int fd = opened.fd.get();
    // Categories without a branch here are catalogued with size and hash only, as are DRIVER files
    // that are not INF files.
    if (entry.category == "CURVE" || entry.category == "CONFIG" || entry.category == "RIP_PRESET") {
        text_scan(item, fd, entry.details);
    } else if (entry.category == "DRIVER" && ascii_lower(item.rel_path).ends_with(".inf")) {
        inf_scan(item, fd, entry.details, scan);
    } else if (entry.category == "ICC_PROFILE") {
        icc_check(item, fd, entry.details, scan);
    }
    return entry;
}

// Derives the summary lines from the finished entries and the scan's state, so it must run after
// the last item is catalogued. Their order is fixed: limits reached, empty package, ICC, presets,
// keywords, INF evidence.
std::vector<std::string> findings(const VendorPackageReport& report, const Scan& scan, bool cap_reached) {
    std::vector<std::string> out;
    if (cap_reached) {
        out.push_back(
            fmt::format("Catalog is PARTIAL: the scan stopped at the {}-file cap — the package contains more "
                        "files than were cataloged.",
                        vendor_file_cap));
    }
    if (scan.budget_exhausted) {
        out.push_back(
            fmt::format("SHA-256 hashing budget ({} bytes) was exhausted mid-scan — later files are "
                        "cataloged without hashes (sha256 = \"SKIPPED_HASH_BUDGET\").",
                        vendor_hash_budget));
    }
    if (report.entries.empty()) out.emplace_back("The package contains no files — nothing was cataloged.");
    if (!scan.tally.empty()) {
        std::string tally;
        // Joined with commas and the count first: two profiles of space A and one of B give "2 A,
        // 1 B".
        for (const auto& [name, count] : scan.tally)
            tally += fmt::format("{}{} {}", tally.empty() ? "" : ", ", count, name);
        out.push_back(fmt::format("ICC profiles by colour space: {} ({} importable as CMYK output profiles).",
                                  tally, scan.importable.size()));
    }
    std::size_t presets = 0, channels = 0, names = 0;
    bool acrorip = false;
    // Works on the wording of the detail lines, so a change to the "keyword hit: " prefix must be
    // made here too. The word is matched as a prefix, and a file counts once however many of its
    // lines match.
    auto has_hit = [](const VendorFileEntry& e, std::initializer_list<std::string_view> words) {
        return std::any_of(e.details.begin(), e.details.end(), [&](const std::string& d) {
            return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
                return d.starts_with("keyword hit: " + std::string(w));
            });
        });
    };
    for (const auto& e : report.entries) {
        if (e.category == "RIP_PRESET") {
            ++presets;
            // Stays true once one preset path contains the name; the counted line then mentions it
            // for the whole group.
            acrorip = acrorip || ascii_lower(e.rel_path).find("acrorip") != std::string::npos;
        }
        if (has_hit(e, {"channel", "w1", "w2", "varnish"})) ++channels;
        if (has_hit(e, {"l1800", "epson", "zuzur"})) ++names;
    }
    if (presets) {
        out.push_back(
            fmt::format("{} RIP-preset-looking file(s) found{}.", presets,
                        acrorip ? " — paths explicitly name AcroRIP (the RIP the vendor ships)" : ""));
    }
    if (channels) {
        out.push_back(
            fmt::format("{} file(s) reference ink-channel layout keywords (channel/w1/w2/varnish) — see "
                        "per-file details for the exact lines.",
                        channels));
    }
    if (names) out.push_back(fmt::format("{} file(s) mention L1800/Epson/ZUZUR by name.", names));
    // The set is ordered by device id and then path, so files naming the same id stand together
    // whatever the walk order was.
    for (const auto& [id, path] : scan.inf_evidence) {
        out.push_back(
            fmt::format("Driver INF evidence: '{}' names device id {} — real protocol-relevant evidence of "
                        "the USB identity the vendor driver binds to.",
                        path, id));
    }
    return out;
}

// A component's bytes as text, invalid UTF-8 replaced.
std::string component_text(const fs::path& p) {
    return lossy_utf8(p.native());
}

}  // namespace

std::string icc_device_class_name(std::uint32_t signature) {
    switch (signature) {
        case cmsSigInputClass:
            return "InputClass";
        case cmsSigDisplayClass:
            return "DisplayClass";
        case cmsSigOutputClass:
            return "OutputClass";
        case cmsSigLinkClass:
            return "LinkClass";
        case cmsSigAbstractClass:
            return "AbstractClass";
        case cmsSigColorSpaceClass:
            return "ColorSpaceClass";
        case cmsSigNamedColorClass:
            return "NamedColorClass";
        default:
            break;
    }
    // A class without a name here is shown as its four bytes, highest first, with a question mark
    // for each unprintable one: 0x41424300 becomes "ABC?".
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((signature >> shift) & 0xFF);
        out += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return out;
}

// Adds the regular files below `folder` to `items`, depth first; `root` stays the same through the
// recursion and serves only to form the relative paths. A folder that cannot be read ends the
// whole walk with an error, while reaching the cap is a success with `cap_reached` set.
Status walk_vendor_tree(const fs::path& root, const fs::path& folder, std::vector<VendorWalkItem>& items,
                        bool& cap_reached) {
    // The names are gathered and the folder closed before going deeper, so a deep tree does not
    // hold one open folder per level.
    std::vector<std::string> names;
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            return fail(AppError::message(
                fmt::format("cannot read directory {}: {}", component_text(folder), errno_text(errno))));
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            names.emplace_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives no particular order. Sorting fixes the order of the entries, and with it which
    // files fall inside the cap and the hashing budget.
    std::sort(names.begin(), names.end());  // bytes compared: upper case before lower case
    for (const auto& name : names) {
        // Set by a deeper level, this ends the loop at each level on the way back up.
        if (cap_reached) return {};
        const fs::path path = folder / name;
        struct stat st {};
        // An entry that cannot be examined, such as one removed since the listing, is passed over.
        // As lstat does not follow links, a link is neither folder nor file below and is left out,
        // which also keeps the walk out of link loops.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto walked = walk_vendor_tree(root, path, items, cap_reached); !walked) return walked;
        } else if (S_ISREG(st.st_mode)) {
            // Tested when a further file turns up, so a package with exactly the cap's number of
            // files is still complete.
            if (items.size() >= vendor_file_cap) {
                cap_reached = true;
                return {};
            }
            std::string rel;
            const fs::path relative = path.lexically_relative(root);
            for (const auto& part : relative.empty() ? path : relative) {
                if (!rel.empty()) rel += '/';
                rel += component_text(part);
            }
            // `rel` is decoded for display, while `path` keeps the name's raw bytes for opening.
            // Device and inode are what `open_item` compares later.
            items.push_back(
                {std::move(rel), path, static_cast<std::uint64_t>(st.st_size), st.st_dev, st.st_ino});
        }
    }
    return {};
}

Result<fs::path> resolve_vendor_file(const std::string& root_path, const std::string& rel_path) {
    // Joining an absolute path to the root with `/` would discard the root, so it is refused
    // before the join.
    if (!rel_path.empty() && rel_path.front() == '/') {
        return fail(
            AppError::invalid_input("relative path expected, got an absolute path: " + lossy_utf8(rel_path)));
    }
    // Refused wherever it stands, even when the path would stay inside: "a/../b" is rejected, a
    // name like "a..b" is not.
    for (const auto& part : fs::path(rel_path)) {
        if (part == "..") {
            return fail(AppError::invalid_input("unsafe relative path (parent/prefix components rejected): " +
                                                lossy_utf8(rel_path)));
        }
    }
    std::error_code ec;
    // The root must be resolved as well: the file's path comes back with its links resolved, and
    // the two could not be compared if the root still went through one.
    const fs::path root = fs::canonical(fs::path(root_path), ec);
    if (ec) {
        return fail(AppError::not_found(fmt::format("vendor package root {} is not accessible: {}",
                                                    lossy_utf8(root_path), ec.message())));
    }
    const fs::path file = fs::canonical(root / rel_path, ec);
    if (ec) {
        return fail(AppError::not_found(fmt::format("file '{}' not found under the vendor root: {}",
                                                    lossy_utf8(rel_path), ec.message())));
    }
    // Whole components: a sibling folder "bc" is not inside "b".
    const auto [at_root, at_file] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // Stopping before the root's end means some root component did not match. With root /p/b, a
    // link that leads to /q/x stops at "p" and is refused, while /p/b/icc/x uses up the whole root
    // and passes.
    if (at_root != root.end()) {
        return fail(AppError::invalid_input(fmt::format(
            "'{}' resolves outside the vendor package root and was rejected", lossy_utf8(rel_path))));
    }
    return file;
}

Result<VendorPackageReport> inspect_vendor_tree(const std::string& root) {
    std::error_code ec;
    fs::path canonical;
    // System calls take the path as a C string and would stop at the NUL, so "a\0b" would inspect
    // the folder "a" instead.
    if (root.find('\0') != std::string::npos) {
        ec = std::make_error_code(std::errc::invalid_argument);
    } else {
        canonical = fs::canonical(fs::path(root), ec);  // a relative root against the working folder
    }
    if (ec) {
        return fail(AppError::not_found(
            fmt::format("Vendor package path {} is not accessible: {}", lossy_utf8(root), ec.message())));
    }
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(AppError::invalid_input(
            fmt::format("Vendor package path {} is not a directory", component_text(canonical))));
    }
    std::vector<VendorWalkItem> items;
    bool cap_reached = false;
    // On failure the items already gathered are dropped; only the cap gives a partial report.
    if (auto walked = walk_vendor_tree(canonical, canonical, items, cap_reached); !walked)
        return fail(walked.error());

    return catalogue_vendor_items(canonical, items, cap_reached);
}

VendorPackageReport catalogue_vendor_items(const fs::path& root, const std::vector<VendorWalkItem>& items,
                                           bool cap_reached) {
    VendorPackageReport report;
    Scan scan;
    for (const auto& item : items) {
        report.entries.push_back(catalogue(item, scan));
        // Adds the size the walk saw, also for files that were not hashed or could not be read.
        report.total_bytes += item.size;
    }
    // Has to come before the importable list is moved out below, since the ICC line counts that
    // list.
    report.interop_findings = findings(report, scan, cap_reached);
    report.generated_at = now_rfc3339();
    report.root_path = component_text(root);
    report.file_count = report.entries.size();
    report.importable_icc = std::move(scan.importable);
    return report;
}

}  // namespace quorvex::inspection
