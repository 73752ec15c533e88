// The vendor package report's stored form (the reader's cases, round trips, the indented form)
// and its text report as golden texts.
#include "inspection/vendor_report.h"

#include <gtest/gtest.h>
#include "testing/record_verdict.h"

namespace quorvex::inspection::vendor_report_tests {

VendorPackageReport sample() {
    VendorPackageReport r;
    r.generated_at = "2026-12-18T02:00:00+00:00";
    r.root_path = "/media/stick/ZUZUR";
    r.file_count = 2;
    // This is the largest unsigned 64-bit value, and the entry below holds one less. A reader or
    // writer that went through a double would round both to the same number, so the round trip
    // would fail.
    r.total_bytes = 18446744073709551615u;
    // The path packs a quote, a backslash, a newline and a control byte into one string. The total
    // is unrelated to the entry sizes and the category is made up, so the round trip also shows
    // that the record stores values as given.
    r.entries = {{"icc/a \"q\" \\ b\n\x01.icc",
                  18446744073709551614u,
                  "UNREADABLE",
                  "ICC_PROFILE",
                  {"keyword hit: w1 (2×)"}},
                 {"readme", 1, "x", "NOT_A_CATEGORY", {}}};
    r.interop_findings = {"The package contains no files — nothing was cataloged."};
    r.importable_icc = {"icc/a.icc"};
    return r;
}

using testing::record_verdict;

TEST(VendorReportRecord, RoundTripsAndEscapes) {
    const VendorPackageReport r = sample();
    const std::string compact = json::to_text(r);
    EXPECT_NE(compact.find(R"("relPath":"icc/a \"q\" \\ b\n\u0001.icc")"), std::string::npos) << compact;
    EXPECT_NE(compact.find("(2×)"), std::string::npos);
    EXPECT_NE(compact.find("files — nothing"), std::string::npos);
    const auto back = json::from_text<VendorPackageReport>(compact);
    // A fatal assertion is needed, because the next lines dereference the result.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);
    // Equal records alone would not show a change in field order or number format; writing the
    // record again must give the same bytes.
    EXPECT_EQ(json::to_text(*back), compact);
    const auto pretty = json::from_text<VendorPackageReport>(json::to_pretty_text(r));
    ASSERT_TRUE(pretty) << pretty.error();
    EXPECT_EQ(*pretty, r);
    // Empty lists and zeros are written out rather than left out. The reader depends on this,
    // since it reports an absent `importableIcc` as a missing field.
    EXPECT_EQ(
        json::to_text(VendorPackageReport{}),
        R"({"generatedAt":"","rootPath":"","fileCount":0,"totalBytes":0,"entries":[],"interopFindings":[],"importableIcc":[]})");
}

TEST(VendorReportRecord, ReaderCases) {
    // The entry in the form the writer produces. Cases that feed the fields in another order, or
    // as a plain array, expect this text back after "ok ".
    const std::string e = R"({"relPath":"a","sizeBytes":1,"sha256":"s","category":"c","details":[]})";
    // The text stops inside the open `entries` array, so each case using it appends its entries
    // and closes the array and the object itself.
    const std::string report_head =
        R"({"generatedAt":"t","rootPath":"/r","fileCount":1,"totalBytes":1,"entries":[)";
    // `what` holds the outcome actually obtained and `verdict` the part of it that is expected.
    struct Case {
        std::string what, verdict;
    };
    // Unknown fields are skipped, even with nested values, but missing and repeated ones are
    // refused. Sizes must be whole numbers from 0 to 18446744073709551615: one more, -1 and 1.5
    // all fail. A record may also come as an array in field order, and then the length must match
    // exactly: four of an entry's five values, or six of a report's seven, are refused. Anything
    // but blanks after the record is an error.
    const std::vector<Case> cases{
        {record_verdict<VendorPackageReport>(report_head + e + R"(],"interopFindings":[]})"),
         "missing field `importableIcc`"},
        {record_verdict<VendorFileEntry>(R"({"relPath":"a","sizeBytes":1,"category":"c","details":[]})"),
         "missing field `sha256`"},
        {record_verdict<VendorFileEntry>(
             R"({"details":[],"category":"c","sha256":"s","new":{"k":[]},"sizeBytes":1,"relPath":"a"})"),
         "ok " + e},
        {record_verdict<VendorFileEntry>(
             R"({"relPath":"a","sizeBytes":18446744073709551615,"sha256":"s","category":"c","details":[]})"),
         "ok "},
        {record_verdict<VendorFileEntry>(
             R"({"relPath":"a","sizeBytes":-1,"sha256":"s","category":"c","details":[]})"),
         "expected u64"},
        {record_verdict<VendorFileEntry>(
             R"({"relPath":"a","sizeBytes":18446744073709551616,"sha256":"s","category":"c","details":[]})"),
         "expected u64"},
        {record_verdict<VendorFileEntry>(
             R"({"relPath":"a","sizeBytes":1.5,"sha256":"s","category":"c","details":[]})"),
         "expected u64"},
        {record_verdict<VendorFileEntry>(
             R"({"relPath":"a","relPath":"b","sizeBytes":1,"sha256":"s","category":"c","details":[]})"),
         "duplicate field `relPath`"},
        {record_verdict<VendorFileEntry>(R"(["a",1,"s","c",[]])"), "ok " + e},
        {record_verdict<VendorFileEntry>(R"(["a",1,"s","c"])"), "struct VendorFileEntry with 5 elements"},
        {record_verdict<VendorPackageReport>(R"(["t","/r",0,0,[],[],[]])"), "ok "},
        {record_verdict<VendorPackageReport>(R"(["t","/r",0,0,[],[]])"),
         "struct VendorPackageReport with 7 elements"},
        {record_verdict<VendorPackageReport>(report_head + e +
                                             R"(],"interopFindings":[],"importableIcc":[],"x":1} [])"),
         "trailing characters"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The expected text is searched for, not compared whole, so an error may carry further
        // detail such as a position. A bare "ok " therefore checks acceptance and not the value
        // read.
        EXPECT_NE(cases[i].what.find(cases[i].verdict), std::string::npos)
            << "case " << i << ": " << cases[i].what << "\n  expected: " << cases[i].verdict;
    }
}

TEST(VendorReportText, GoldenTexts) {
    VendorPackageReport r;
    r.generated_at = "2026-12-18T02:00:00+00:00";
    r.root_path = "/media/stick/ZUZUR";
    r.file_count = 2;
    r.total_bytes = 3000;
    // The sizes add up to the total, 11 + 2989 = 3000. The first entry has two details and the
    // second none, which shows that details print one per line after the hash and leave no blank
    // line when absent.
    r.entries = {{"Config/inks.ini", 11, "abc", "CONFIG", {"keyword hit: w1 (1×)", "ini structure: Channel"}},
                 {"README", 2989, "def", "OTHER", {}}};
    r.interop_findings = {"1 file(s) mention L1800/Epson/ZUZUR by name."};
    r.importable_icc = {"icc/a.icc", "icc/b.icc"};
    // The raw text starts right after the parenthesis and ends with a newline, so both ends of the
    // report are pinned; indentation inside it counts as well.
    EXPECT_EQ(render_vendor_package_report_text(r), R"(ZUZUR VENDOR PACKAGE REPORT
===========================

Generated: 2026-12-18T02:00:00+00:00
Root:      /media/stick/ZUZUR
Files:     2 (3000 bytes total)

This catalog was produced READ-ONLY: no vendor file was modified or executed.

INTEROP FINDINGS
----------------
- 1 file(s) mention L1800/Epson/ZUZUR by name.

IMPORTABLE ICC PROFILES (CMYK output)
-------------------------------------
- icc/a.icc
- icc/b.icc

FILE CATALOG
------------
Config/inks.ini
  category: CONFIG  size: 11 bytes
  sha256: abc
  keyword hit: w1 (1×)
  ini structure: Channel
README
  category: OTHER  size: 2989 bytes
  sha256: def
)");
    // Fields left out of the initializer take their defaults, here empty lists and zeros. Empty
    // findings and profiles print "(none)", whereas an empty catalog ends right after its
    // underline.
    EXPECT_EQ(render_vendor_package_report_text(VendorPackageReport{.generated_at = "t", .root_path = "/r"}),
              R"(ZUZUR VENDOR PACKAGE REPORT
===========================

Generated: t
Root:      /r
Files:     0 (0 bytes total)

This catalog was produced READ-ONLY: no vendor file was modified or executed.

INTEROP FINDINGS
----------------
(none)

IMPORTABLE ICC PROFILES (CMYK output)
-------------------------------------
(none)

FILE CATALOG
------------
)");
}

}  // namespace quorvex::inspection::vendor_report_tests
