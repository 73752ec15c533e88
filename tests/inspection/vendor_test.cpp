// The vendor package inspection on package trees each test builds: the word rule, categories and
// quoted lines as tables; the walk with its links, FIFOs, odd names and file cap; the caps and
// budget on sparse files; the text, INI, INF and ICC scans; and files swapped between the walk
// and the read.
#include "inspection/vendor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include <algorithm>

#include "base/digest.h"
#include "testing/peak_memory.h"
#include "testing/temp_dir.h"
#include "unprivileged_child.h"

namespace quorvex::inspection::vendor_tests {

namespace fs = std::filesystem;

// The ICC tests copy real profiles from this folder, so they need them installed at this path:
// fs::copy_file throws when its source is missing.
const fs::path ghostscript_icc = "/usr/share/color/icc/ghostscript";

std::string sha256_of(std::string_view bytes) {
    return sha256_hex(bytes);
}

// Creates missing parent folders first. An existing file is truncated and rewritten in place, so
// it stays the same file to the kernel; a test that needs a different file under the same name has
// to remove it or rename another over it.
void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that takes no room on disk.
void sparse(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT in a helper ends only the helper; the calling test goes on.
    ASSERT_GE(fd, 0);
    // Growing an empty file with ftruncate leaves a hole that reads back as zeros, so the
    // inspection sees a file of the full size and can hash every byte of it.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Takes over the profile and closes it, so callers can pass a freshly created handle straight in.
// Little CMS is asked twice: with a null buffer it only reports the size needed, then it fills a
// buffer of that size.
std::string profile_bytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The reference points into the report, so the report must outlive it. A missing path marks the
// test as failed and yields an empty entry; that entry is static so the reference stays valid
// after the return.
const VendorFileEntry& entry(const VendorPackageReport& r, const std::string& rel) {
    for (const auto& e : r.entries) {
        if (e.rel_path == rel) return e;
    }
    ADD_FAILURE() << "no entry " << rel;
    static const VendorFileEntry none;
    return none;
}

// Keeps the order of the report, so comparing the result with a list checks the sorting as well as
// the names.
std::vector<std::string> rel_paths(const VendorPackageReport& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries) out.push_back(e.rel_path);
    return out;
}

TEST(VendorRules, WordHits) {
    struct Case {
        std::string text, token;
        std::uint64_t hits;
    };
    // A hit is blocked by a neighbour of the same kind, letter or digit, as the token's edge next
    // to it. So "rip2" counts, since a digit follows a letter, and "w1a" counts, since a letter
    // follows a digit, while "ripper", "w12" and "epsonl1800" do not. An empty token counts
    // nothing, which also keeps a search loop from standing still.
    for (const auto& c : std::vector<Case>{{"rip_settings", "rip", 1},
                                           {"my-rip", "rip", 1},
                                           {"rip2", "rip", 1},
                                           {"ripper", "rip", 0},
                                           {"strip", "rip", 0},
                                           {"acrorip", "rip", 0},
                                           {"w1a", "w1", 1},
                                           {"w1 ink", "w1", 1},
                                           {"w12", "w1", 0},
                                           {"epson-l1800", "l1800", 1},
                                           {"epsonl1800", "l1800", 0},
                                           {"l18000", "l1800", 0},
                                           {"rip rip.rip", "rip", 3},
                                           {"", "rip", 0},
                                           {"ri", "rip", 0},
                                           {"rip", "", 0}}) {
        SCOPED_TRACE(c.text + " / " + c.token);
        EXPECT_EQ(count_word_hits(c.text, c.token), c.hits);
    }
}

TEST(VendorRules, CategoriesByPath) {
    struct Case {
        std::string path, category;
    };
    // A known extension, in either case, wins over the folder: "Curves/profile.icc" is a profile,
    // while "Curves/data.bin" falls back to its path. The path rule for "rip" is no plain
    // substring search, or "stripes.dat" would be a preset.
    for (const auto& c :
         std::vector<Case>{{"Setup/AcroRIP.EXE", "EXECUTABLE"},
                           {"Curves/profile.icc", "ICC_PROFILE"},
                           {"Curves/data.bin", "CURVE"},
                           {"AcroRIP 9.0/readme", "RIP_PRESET"},
                           {"Presets/a.dat", "RIP_PRESET"},
                           {"rip/settings", "RIP_PRESET"},
                           {"stripes.dat", "OTHER"},
                           {"README", "OTHER"},
                           {"GUIDE.PDF", "DOCUMENT"},
                           {"guide.pdf", "DOCUMENT"},
                           {"flute.", "CURVE"},  // an empty extension falls to the path: "lut"
                           {"notes.", "OTHER"},
                           {"drivers/x64/printer.INF", "DRIVER"},
                           {"pack.7z", "ARCHIVE"},
                           {"Setup.plist", "CONFIG"},
                           {"photo.WEBP", "IMAGE"},
                           {"job.prn", "RIP_PRESET"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vendor_file_category(c.path), c.category);
    }
}

TEST(VendorRules, QuotedLinesAreMadeSafeToShow) {
    struct Case {
        std::string line, shown;
    };
    const std::string long_line = std::string(100, 'a') + std::string(100, 'b');
    // The literals are split after \x01 and \x7f because a hex escape takes in every hex digit
    // that follows, and "b" and "d" are hex digits. Dropping only the escape byte leaves "[31m" as
    // harmless visible text. In the 80-character case, 79 letters plus the first é make 80
    // characters but 81 bytes, so a cut by bytes would split the é.
    for (const auto& c : std::vector<Case>{
             {"  Channel=W1\t", "Channel=W1"},
             {"a\x01"
              "b\x1b[31mc\x7f"
              "d",
              "ab[31mcd"},
             {"x\xC2\x85y\xC2\x9Fz\xC2\xA0w", "xyz\xC2\xA0w"},    // C1 controls dropped, NBSP inside kept
             {"\xE3\x80\x80 wide space \xC2\xA0", "wide space"},  // Unicode spaces trimmed at both ends
             {long_line, std::string(80, 'a')},
             {std::string(79, 'e') + "\xC3\xA9\xC3\xA9",
              std::string(79, 'e') + "\xC3\xA9"},  // characters, not bytes
             {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(sanitize_detail_line(c.line), c.shown);
    }
}

TEST(VendorRules, HostileTextStaysBounded) {
    // A thousand ids, each twice, in scrambled order: sorted and each once.
    std::string inf;
    // 7919 leaves 919 modulo 1000, which shares no factor with 1000, so each run of 1000 steps
    // visits every value from 0 to 999 once. The second step, for example, gives 919, or 0397 in
    // hex. Vendor digits go in as lower case and are expected back in upper case, up to 999 as
    // 03E7.
    for (int i = 0; i < 2000; ++i) inf += fmt::format("USB\\VID_{:04x}&PID_{:04X}\n", (i * 7919) % 1000, 1);
    const auto ids = inf_device_ids(inf);
    ASSERT_EQ(ids.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(ids.front(), "USB\\VID_0000&PID_0001");
    EXPECT_EQ(ids.back(), "USB\\VID_03E7&PID_0001");
    // One 10 MB line naming a keyword everywhere: one context line of 80 characters.
    std::string line;
    while (line.size() < 10'000'000) line += "epson ";
    // Six bytes at a time, the loop stops at 1,666,667 copies of "epson ", and two such lines give
    // the 3,333,334 hits expected below. The text has one newline in 20 MB, so the work per line
    // must not grow with the number of hits on it.
    const auto details = keyword_detail_lines(line + "\n" + line);
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0], "keyword hit: epson (3333334×)");
    // The first 80 characters end in "ep", 13 whole words and two letters, so trimming spaces does
    // not shorten the quote.
    EXPECT_EQ(details[1], "context: " + line.substr(0, 80));
}

// ---- the inspection --------------------------------------------------------------------------

TEST(VendorInspection, AnEmptyFolder) {
    testing::TempDir dir;
    const auto r = inspect_vendor_tree(dir.path().string());
    ASSERT_TRUE(r) << r.error().message();
    // The report gives the resolved root, so the expected path is resolved too, in case the
    // temporary folder is itself reached through a link.
    EXPECT_EQ(r->root_path, fs::canonical(dir.path()).string());
    EXPECT_EQ(r->file_count, 0u);
    EXPECT_EQ(r->total_bytes, 0u);
    EXPECT_EQ(r->interop_findings,
              std::vector<std::string>{"The package contains no files — nothing was cataloged."});
}

TEST(VendorInspection, RootRefusals) {
    testing::TempDir dir;
    write(dir / "file.txt", "x");
    // A path that does not exist cannot be resolved, so this refusal quotes it as given, while the
    // refusal of a plain file below quotes the resolved path.
    const auto missing = inspect_vendor_tree((dir / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Not found: Vendor package path " + (dir / "missing").string() +
                                             " is not accessible: No such file or directory");
    const auto file = inspect_vendor_tree((dir / "file.txt").string());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "Invalid input: Vendor package path " +
                                          (fs::canonical(dir.path()) / "file.txt").string() +
                                          " is not a directory");
    // A root reached through a link is reported by where it leads.
    fs::create_directories(dir / "pkg");
    fs::create_directory_symlink(dir / "pkg", dir / "link");
    const auto linked = inspect_vendor_tree((dir / "link").string());
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(linked->root_path, fs::canonical(dir / "pkg").string());
}

// A package with what a USB stick holds, and what a hostile one might.
TEST(VendorInspection, APackageTreeWithLinksFifosAndOddNames) {
    // Lies beyond the package root, so a link into it tests that the walk does not leave the
    // package.
    testing::TempDir outside;
    write(outside / "secret.ini", "Channel=W1\n");
    testing::TempDir dir;
    const fs::path p = dir.path();
    write(p / "Config/inks.ini", "Channel=W1\n");
    write(p / "Config/.hidden.cfg", "bed size=A3\n");
    // Neither the comment lines nor the line without a key name count towards the structure. One
    // section and 45 keys make 46 names; 40 are listed, which ends at Key38, and Key39 to Key44
    // are the 6 more.
    write(p / "Config/zuzur.ini", [] {
        std::string s = "; comment\n[Printer]\n# another\n=no key\n";
        for (int i = 0; i < 45; ++i) s += "Key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        return s;
    }());
    write(p / "Config/seven.cfg", [] {
        std::string s;
        for (int i = 0; i < 7; ++i) s += "line " + std::to_string(i) + " for EPSON\r\n";
        return s;
    }());
    // The keyword starts after 100 x's, so the quote, trimmed on the left and cut at 80
    // characters, no longer holds the word that caused it.
    write(p / "Config/long.xml", "   " + std::string(100, 'x') + " epson " + std::string(100, 'y') + "\n");
    // Three spellings of one id, the last in mixed case and with an interface suffix, must merge
    // into a single detail. 04G8 is not hex, and the last id stops after three product digits
    // right at the end of the text, where reading a fourth would run past it.
    write(p / "Drivers/printer.inf",
          "[Models]\n%a%=Install, USB\\VID_04b8&PID_0883\n%b%=Install, USB\\VID_04b8&PID_0883\n%c%=Install, "
          "usb\\vid_04B8&pid_0883&MI_00\nbad=USB\\VID_04G8&PID_0001\nother=USB\\VID_1A86&PID_7523\ncut="
          "USB\\VID_04B8&PID_088");
    // The byte EF opens a three-byte UTF-8 sequence, but "v" cannot continue it. The report shows
    // one replacement character and keeps the "v", so its rel_path is not the name on disk.
    write(p / std::string("Docs/na\xEFve.txt"), "not utf-8 name");
    write(p / std::string("Docs/bell\x07.txt"), "a control character in the name");
    write(p / "Setup/AcroRIP.EXE", "MZ");
    ::mkfifo((p / "Config/pipe.cfg").c_str(), 0644);
    ::mknod((p / "Config/null.cfg").c_str(), S_IFCHR | 0666,
            makedev(1, 3));  // a device node, as root can make
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (p / "Config/socket.cfg").string();
    // The address field is a small fixed array. The strict comparison leaves room for the
    // terminating zero that the copy below includes, so a long temporary path fails here instead
    // of overrunning the field.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what puts the socket node into the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // One link leads out of the package and one stays within it. Neither is cataloged, so being a
    // link is enough to be left out, wherever it points.
    fs::create_symlink(outside / "secret.ini", p / "Config/escape.ini");
    fs::create_symlink(p / "Config/inks.ini", p / "Config/inside.ini");
    fs::create_directories(p / "Empty/Deeper");

    const auto r = inspect_vendor_tree(p.string());
    ::close(sock);
    ASSERT_TRUE(r) << r.error().message();
    // Paths are in byte order, which puts the hidden file first, since "." sorts before letters.
    // Links, the FIFO, the socket and the empty folders leave no entry, and the list is the same
    // whether or not the device node could be made.
    EXPECT_EQ(rel_paths(*r), (std::vector<std::string>{
                                 "Config/.hidden.cfg", "Config/inks.ini", "Config/long.xml",
                                 "Config/seven.cfg", "Config/zuzur.ini", "Docs/bell\x07.txt",
                                 "Docs/na\xEF\xBF\xBDve.txt", "Drivers/printer.inf", "Setup/AcroRIP.EXE"}));
    EXPECT_EQ(r->file_count, 9u);

    EXPECT_EQ(entry(*r, "Config/inks.ini").details,
              (std::vector<std::string>{"keyword hit: channel (1×)", "keyword hit: w1 (1×)",
                                        "context: Channel=W1", "ini structure: Channel"}));
    EXPECT_EQ(entry(*r, "Config/inks.ini").sha256, sha256_of("Channel=W1\n"));
    // This line has a key and a value just as inks.ini does, yet a .cfg file gets only the keyword
    // scan and no "ini structure" detail.
    EXPECT_EQ(entry(*r, "Config/.hidden.cfg").details,
              (std::vector<std::string>{"keyword hit: bed (1×)", "context: bed size=A3"}));
    const auto& seven = entry(*r, "Config/seven.cfg").details;
    ASSERT_EQ(seven.size(), 6u);
    EXPECT_EQ(seven[0], "keyword hit: epson (7×)");
    EXPECT_EQ(seven[5], "context: line 4 for EPSON");
    EXPECT_EQ(entry(*r, "Config/long.xml").details.back(), "context: " + std::string(80, 'x'));
    const auto& ini = entry(*r, "Config/zuzur.ini").details.back();
    EXPECT_TRUE(ini.starts_with("ini structure: [Printer], Key0, Key1, ")) << ini;
    EXPECT_TRUE(ini.ends_with(", Key38 (+6 more, capped at 40)")) << ini;  // [Printer] and 39 keys listed
    EXPECT_EQ(
        entry(*r, "Drivers/printer.inf").details,
        (std::vector<std::string>{"device id: USB\\VID_04B8&PID_0883", "device id: USB\\VID_1A86&PID_7523"}));
    EXPECT_EQ(entry(*r, "Setup/AcroRIP.EXE").category, "EXECUTABLE");
    EXPECT_TRUE(entry(*r, "Setup/AcroRIP.EXE").details.empty());

    // The brand count comes from file contents: seven.cfg and long.xml name Epson, while zuzur.ini
    // carries the word only in its own name and is not counted. An INF file gets one finding for
    // each distinct id, not one for the file.
    EXPECT_EQ(r->interop_findings,
              (std::vector<std::string>{
                  "1 file(s) reference ink-channel layout keywords (channel/w1/w2/varnish) — see per-file "
                  "details for the exact lines.",
                  "2 file(s) mention L1800/Epson/ZUZUR by name.",
                  "Driver INF evidence: 'Drivers/printer.inf' names device id USB\\VID_04B8&PID_0883 — real "
                  "protocol-relevant evidence of the USB identity the vendor driver binds to.",
                  "Driver INF evidence: 'Drivers/printer.inf' names device id USB\\VID_1A86&PID_7523 — real "
                  "protocol-relevant evidence of the USB identity the vendor driver binds to."}));
}

TEST(VendorInspection, IccProfilesAndTheirTally) {
    testing::TempDir dir;
    const fs::path p = dir.path();
    fs::create_directories(p / "icc");
    // The letter prefixes fix the order of the entries, and with it the order expected in
    // importable_icc.
    fs::copy_file(ghostscript_icc / "default_cmyk.icc", p / "icc/a_default_cmyk.icc");
    fs::copy_file(ghostscript_icc / "srgb.icc", p / "icc/b_srgb.ICM");
    fs::copy_file(ghostscript_icc / "ps_cmyk.icc", p / "icc/c_ps_cmyk.icc");
    write(p / "icc/d_empty.icc", "");
    // Long enough for the 128-byte ICC header, so it has to be refused for its content and not for
    // its length.
    write(p / "icc/e_garbage.icc", std::string(300, 'G'));
    std::string display = testing::read_file(ghostscript_icc / "default_cmyk.icc");
    // The device class is the four bytes at offset 12 of the header. This profile is still
    // expected to be importable, so the class alone does not decide that.
    display.replace(12, 4, "mntr");  // the same CMYK profile, as a display-class one
    write(p / "icc/f_display_cmyk.icc", display);
    write(p / "icc/g_lab.icc", profile_bytes(cmsCreateLab4Profile(nullptr)));
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);  // the profile keeps a copy of it
    write(p / "icc/h_gray.icc", profile_bytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma)));
    cmsFreeToneCurve(gamma);
    // 200 bytes hold the header, the 4-byte tag count and 68 bytes of the tag table: five 12-byte
    // records and 8 bytes of a sixth. The header is whole, so the failure has to come from what
    // follows it.
    write(p / "icc/i_truncated.icc", testing::read_file(ghostscript_icc / "ps_cmyk.icc").substr(0, 200));

    const auto r = inspect_vendor_tree(p.string());
    ASSERT_TRUE(r) << r.error().message();
    const auto& cmyk = entry(*r, "icc/a_default_cmyk.icc").details;
    ASSERT_GE(cmyk.size(), 3u);
    // Only the last three details are compared, because the description before them depends on the
    // installed profile.
    EXPECT_EQ(
        std::vector<std::string>(cmyk.end() - 3, cmyk.end()),
        (std::vector<std::string>{"ICC colour space: CMYK", "ICC device class: OutputClass",
                                  "importable: CMYK profile — accepted by the colour-management store"}));
    const auto& rgb = entry(*r, "icc/b_srgb.ICM").details;
    EXPECT_EQ(std::vector<std::string>(rgb.end() - 2, rgb.end()),
              (std::vector<std::string>{"ICC colour space: RGB", "ICC device class: DisplayClass"}));
    for (const char* broken : {"icc/d_empty.icc", "icc/e_garbage.icc", "icc/i_truncated.icc"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(entry(*r, broken).details,
                  std::vector<std::string>{"unreadable ICC (lcms2 could not parse it)"});
    }
    EXPECT_EQ(entry(*r, "icc/f_display_cmyk.icc").details.back(),
              "importable: CMYK profile — accepted by the colour-management store");
    EXPECT_EQ(r->importable_icc, (std::vector<std::string>{"icc/a_default_cmyk.icc", "icc/c_ps_cmyk.icc",
                                                           "icc/f_display_cmyk.icc"}));
    // The three CMYK profiles are a, c and f. The three unreadable files are in no group of the
    // tally.
    EXPECT_EQ(r->interop_findings,
              std::vector<std::string>{"ICC profiles by colour space: 3 CMYK, 1 RGB, 1 Lab, 1 Gray (3 "
                                       "importable as CMYK output profiles)."});
}

// A profile of 200 bytes whose description tag states 40 million entries: Little CMS would
// make room for them (470 MB, zeroed) before finding the file ends. The description reads as
// none, the rest of the profile as before (with no tables to separate through, it is not
// importable), and a real profile's description is still read.
TEST(VendorInspection, AnIccTagStatingMoreThanTheFileHoldsTakesNoRoomForIt) {
    testing::TempDir dir;
    const fs::path p = dir.path();
    std::string icc(200, '\0');
    // ICC numbers are big-endian, so the highest byte goes first: 200 is stored as 00 00 00 C8.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) icc[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(0, 200);
    put32(8, 0x04200000);
    icc.replace(12, 4, "prtr");
    icc.replace(16, 4, "CMYK");
    icc.replace(20, 4, "Lab ");
    icc.replace(36, 4, "acsp");
    // The header takes 128 bytes, the count 4 and the single record 12, so the tag data starts at
    // 144, and 144 + 56 ends exactly at the file's 200 bytes. Offset and length are thus valid,
    // and only the count inside the tag is false.
    put32(128, 1);  // one tag: "desc" at 144, 56 bytes
    icc.replace(132, 4, "desc");
    put32(136, 144);
    put32(140, 56);
    icc.replace(144, 4, "mluc");
    // 40 million records of 12 bytes state 480 million bytes, while the tag has 40 left after its
    // first 16.
    put32(152, 40'000'000);  // records stated
    put32(156, 12);          // bytes a record
    write(p / "icc/a_stated.icc", icc);
    fs::copy_file(ghostscript_icc / "default_cmyk.icc", p / "icc/b_default_cmyk.icc");

    // Set up after the input files are built and read right after the call, so the growth covers
    // the inspection and not the test's own preparation.
    const quorvex::testing::PeakGrowth growth;
    const auto r = inspect_vendor_tree(p.string());
    const std::uint64_t grown = growth.bytes();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(entry(*r, "icc/a_stated.icc").details,
              (std::vector<std::string>{"ICC colour space: CMYK", "ICC device class: OutputClass"}));
    const auto& real = entry(*r, "icc/b_default_cmyk.icc").details;
    ASSERT_FALSE(real.empty());
    EXPECT_TRUE(real.front().starts_with("ICC description: ")) << real.front();
    // The bound is 16 MiB: room for reading both small profiles, and far below what the false
    // count would take.
    EXPECT_LT(grown, 16u << 20);
}

// ---- caps, budget and the file count -----------------------------------------------------------

TEST(VendorInspection, CapsHoldAtTheirBoundaries) {
    testing::TempDir dir;
    const fs::path p = dir.path();
    // Each cap is inclusive: a file of exactly that size is processed and one byte more is
    // skipped.
    sparse(p / "a_at_cap.bin", vendor_hash_file_cap);
    sparse(p / "b_past_cap.bin", vendor_hash_file_cap + 1);
    sparse(p / "c_text_at_cap.cfg", vendor_text_scan_cap);
    sparse(p / "d_text_past_cap.cfg", vendor_text_scan_cap + 1);
    sparse(p / "e_big.icc", vendor_icc_read_cap + 1);
    sparse(p / "f_big.inf", vendor_text_scan_cap + 1);
    const auto r = inspect_vendor_tree(p.string());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(entry(*r, "a_at_cap.bin").sha256.size(), 64u);
    EXPECT_EQ(entry(*r, "b_past_cap.bin").sha256, "SKIPPED_TOO_LARGE");
    // The messages spell out the cap in bytes, so changing a constant in the header means changing
    // these texts as well.
    EXPECT_EQ(entry(*r, "b_past_cap.bin").details,
              std::vector<std::string>{
                  "hashing skipped: file size 209715201 bytes exceeds the per-file cap of 209715200 bytes"});
    EXPECT_TRUE(entry(*r, "c_text_at_cap.cfg").details.empty());  // scanned: zeros name no keyword
    EXPECT_EQ(entry(*r, "d_text_past_cap.cfg").details,
              std::vector<std::string>{"text scan skipped: file exceeds the 2097152 byte text-scan cap"});
    // Being over the ICC cap stops only the parse. The file is far below the hashing cap, so no
    // hashing line appears beside this one.
    EXPECT_EQ(entry(*r, "e_big.icc").details,
              std::vector<std::string>{"ICC parse skipped: file exceeds the 16777216 byte ICC read cap"});
    // An INF file over the text cap is passed over without a detail, unlike the .cfg file above.
    EXPECT_TRUE(entry(*r, "f_big.inf").details.empty());
    // Skipped files count with their full size, so the total covers all six.
    EXPECT_EQ(r->total_bytes, 2 * vendor_hash_file_cap + 1 + 2 * vendor_text_scan_cap + 1 +
                                  vendor_icc_read_cap + 1 + vendor_text_scan_cap + 1);
}

TEST(VendorInspection, TheHashingBudgetSkipsThenHashesWhatStillFits) {
    testing::TempDir dir;
    const fs::path p = dir.path();
    // The names sort in the order the budget is meant to be spent. Ten files at the cap use
    // 2,097,152,000 of 2,147,483,648 bytes, and b.bin takes 50,331,647 of the 50,331,648 left. A
    // skipped file uses up nothing, which is why the single byte of d.bin still fits after c.bin
    // was refused.
    for (int i = 0; i < 10; ++i) sparse(p / ("a" + std::to_string(i) + ".bin"), vendor_hash_file_cap);
    sparse(p / "b.bin", vendor_hash_budget - 10 * vendor_hash_file_cap - 1);  // one byte short of the budget
    write(p / "c.bin", "xy");                                                 // over it: skipped
    write(p / "d.bin", "z");                                                  // fits exactly: hashed
    write(p / "e.bin", "w");                                                  // over it: skipped
    write(p / "f.bin", "");                                                   // nothing to add: hashed
    const auto r = inspect_vendor_tree(p.string());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(entry(*r, "b.bin").sha256.size(), 64u);
    EXPECT_EQ(entry(*r, "c.bin").sha256, "SKIPPED_HASH_BUDGET");
    EXPECT_EQ(entry(*r, "c.bin").details,
              std::vector<std::string>{
                  "hashing skipped: the scan-wide 2147483648 byte hashing budget was exhausted"});
    EXPECT_EQ(entry(*r, "d.bin").sha256, sha256_of("z"));
    EXPECT_EQ(entry(*r, "e.bin").sha256, "SKIPPED_HASH_BUDGET");
    EXPECT_EQ(entry(*r, "f.bin").sha256, sha256_of(""));
    // Two files were skipped for the budget, but the finding appears once.
    EXPECT_EQ(
        r->interop_findings,
        std::vector<std::string>{"SHA-256 hashing budget (2147483648 bytes) was exhausted mid-scan — later "
                                 "files are cataloged without hashes (sha256 = \"SKIPPED_HASH_BUDGET\")."});
}

TEST(VendorInspection, TheFileCap) {
    testing::TempDir dir;
    for (int i = 0; i < 20000; ++i) {
        char name[16];
        // Zero-padding makes the order by name equal the order by number, so "a" holds f00000 to
        // f09999 and "b" the rest, and the last entry can be predicted.
        std::snprintf(name, sizeof name, "f%05d", i);
        write(dir.path() / (i < 10000 ? "a" : "b") / name, "");
    }
    const auto full = inspect_vendor_tree(dir.path().string());
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->file_count, 20000u);
    // Exactly 20000 files is a complete catalog, with no finding about the cap.
    EXPECT_TRUE(full->interop_findings.empty());

    // "0first" sorts before both folders and takes the first place, so b/f19999 is the one file
    // pushed out.
    write(dir.path() / "0first", "");
    const auto over = inspect_vendor_tree(dir.path().string());
    ASSERT_TRUE(over) << over.error().message();
    EXPECT_EQ(over->file_count, 20000u);
    EXPECT_EQ(over->entries.front().rel_path, "0first");
    EXPECT_EQ(over->entries.back().rel_path, "b/f19998");
    ASSERT_FALSE(over->interop_findings.empty());
    EXPECT_EQ(over->interop_findings.front(),
              "Catalog is PARTIAL: the scan stopped at the 20000-file cap — the package contains more files "
              "than were cataloged.");
}

// ---- files swapped after the walk --------------------------------------------------------------

TEST(VendorInspection, AFileSwappedAfterTheWalkIsNotRead) {
    testing::TempDir outside;
    write(outside / "secret.icc", testing::read_file(ghostscript_icc / "default_cmyk.icc"));
    testing::TempDir dir;
    const fs::path p = dir.path();
    write(p / "a_fifo.cfg", "epson\n");
    write(p / "b_link.icc", testing::read_file(ghostscript_icc / "default_cmyk.icc"));
    write(p / "c_replaced.ini", "Channel=W1\n");
    write(p / "d_kept.ini", "Channel=W1\n");
    std::vector<VendorWalkItem> items;
    bool cap_reached = false;
    // Calls the walk and the cataloguing separately, so that files can be changed between the two.
    // Each item recorded here describes a file as it was before the swaps.
    ASSERT_TRUE(walk_vendor_tree(p, p, items, cap_reached));
    ASSERT_EQ(items.size(), 4u);

    fs::remove(p / "a_fifo.cfg");
    ASSERT_EQ(::mkfifo((p / "a_fifo.cfg").c_str(), 0644),
              0);  // no writer ever comes: a blocking read would hang
    fs::remove(p / "b_link.icc");
    // The target is a good CMYK profile, so following the link would show up as an entry in
    // importable_icc.
    fs::create_symlink(outside / "secret.icc", p / "b_link.icc");
    // Written beside the old file and then renamed over it, since writing to c_replaced.ini itself
    // would keep the same file. Both exist at once, so they cannot share an inode number. The new
    // file is regular and has the same 11 bytes in length, so a check of kind and size alone would
    // let it through.
    write(p / "c_new.ini", "Channel=W2\n");  // a new file moved in under the same name
    fs::rename(p / "c_new.ini", p / "c_replaced.ini");

    const auto r = catalogue_vendor_items(p, items, cap_reached);
    EXPECT_EQ(entry(r, "a_fifo.cfg").details, std::vector<std::string>{"hashing failed: not a regular file"});
    EXPECT_EQ(entry(r, "a_fifo.cfg").sha256, "UNREADABLE");
    EXPECT_EQ(entry(r, "b_link.icc").details, std::vector<std::string>{"hashing failed: not a regular file"});
    EXPECT_EQ(entry(r, "c_replaced.ini").details,
              std::vector<std::string>{"hashing failed: not a regular file"});
    // The untouched file is the control: it shows that the refusals above come from the swaps.
    EXPECT_EQ(entry(r, "d_kept.ini").details.front(), "keyword hit: channel (1×)");
    EXPECT_TRUE(r.importable_icc.empty());
}

// As root every folder can be listed and every file read; a child that has dropped to an
// unprivileged user can do neither.
TEST(VendorInspection, ARefusedListingRefusesTheWholeInspectionAndARefusedFileIsUnread) {
    testing::TempDir dir;
    // The child must be able to pass through the temporary folder and into pkg, or it would be
    // refused before it reached the part under test.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path p = dir.path() / "pkg";
    write(p / "a.txt", "a");
    fs::create_directories(p / "locked");
    fs::permissions(p, fs::perms(0755));
    fs::permissions(p / "locked", fs::perms(0700));
    // Flattens either outcome into one string, since it runs in a child process and the comparison
    // is made here. Each entry becomes a line of path, hash and details, the details set off by "
    // | ".
    auto inspect = [&] {
        const auto r = inspect_vendor_tree(p.string());
        if (!r) return r.error().message();
        std::string out;
        for (const auto& e : r->entries) {
            out += e.rel_path + " " + e.sha256;
            for (const auto& d : e.details) out += " | " + d;
            out += "\n";
        }
        return out;
    };
    EXPECT_EQ(testing_support::as_unprivileged_child(inspect),
              "cannot read directory " + (fs::canonical(p) / "locked").string() + ": Permission denied");

    // With the locked folder gone the listing succeeds, so this second half tests refused files
    // alone.
    fs::remove_all(p / "locked");
    fs::copy_file(ghostscript_icc / "default_cmyk.icc", p / "closed.icc");
    write(p / "closed.ini", "Channel=W1\n");
    sparse(p / "closed_big.icc", vendor_icc_read_cap + 1);
    for (const char* name : {"closed.icc", "closed.ini", "closed_big.icc"})
        fs::permissions(p / name, fs::perms(0600));
    // An unreadable file keeps its entry and does not stop the others. closed.icc fails twice,
    // once for hashing and once for parsing, while closed_big.icc still reports the ICC cap, since
    // its size is known without opening it.
    EXPECT_EQ(testing_support::as_unprivileged_child(inspect),
              "a.txt " + sha256_of("a") +
                  "\nclosed.icc UNREADABLE | hashing failed: Permission denied | unreadable ICC (file could "
                  "not be read)\nclosed.ini UNREADABLE | hashing failed: Permission denied\nclosed_big.icc "
                  "UNREADABLE | hashing failed: Permission denied | ICC parse skipped: file exceeds the "
                  "16777216 byte ICC read cap\n");
}

}  // namespace quorvex::inspection::vendor_tests
