// The inspection report of hand-built GT-3 streams; every expected figure is counted by hand.
#include <gtest/gtest.h>

#include <string>

#include "base/record.h"
#include "mat_fixture.h"
#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;
using quorvex::protocol::testing::MatFixture;

MatJobReport decode(const MatFixture& f) {
    const MatBytes bytes = f.bytes();
    auto report = decode_mat_job("/jobs/a.mat", "a.mat", bytes.size(), bytes);
    EXPECT_TRUE(report) << (report ? "" : report.error().message());
    return report ? *report : MatJobReport{};
}

// A 16-dot page at 600 dpi with two K rows of 10 dots each (0xFF 0xC0), PackBits and stored.
MatFixture two_black_rows() {
    MatFixture f;
    f.page(16, 600)
        .pass_start(600)
        .mode(1)
        .line(0)
        .raster(0, 0, 0, {0x01, 0xFF, 0xC0})
        .mode(0)
        .line(1)
        .raster(0, 0, 0, {0xFF, 0xC0});
    return f;
}

constexpr const char* counters_match =
    "Ink figures were re-derived from the raster and match, exactly, the dot counters written into this file "
    "when it was encoded.";
constexpr const char* no_counters =
    "This job carries no dot-counter record, so the ink figures below could not be cross-checked against the "
    "counters its encoder would have written. They come from decoding the raster.";

TEST(MatDecode, SelfCheckAgainstTheFilesCounters) {
    struct Case {
        const char* name;
        MatFixture fixture;
        bool passed;
        std::string detail;
    };
    const Case cases[] = {
        {"counter equal", two_black_rows().counters({{4, 20}}), true, counters_match},
        {"counter one off", two_black_rows().counters({{4, 21}}), false,
         "MISMATCH — treat every figure in this report as unreliable. K: we counted 20 dots, the file "
         "declares 21. "},
        {"declared channel without rows counts 0", two_black_rows().counters({{4, 20}, {6, 5}}), false,
         "MISMATCH — treat every figure in this report as unreliable. C: we counted 0 dots, the file "
         "declares 5. "},
        {"later entry of a kind wins", two_black_rows().counters({{4, 3}, {4, 20}}), true, counters_match},
        // 12 bytes: one entry; the last 4 bytes (which would read as kind 7, yellow) are skipped.
        {"counter record of 12 bytes",
         two_black_rows().line(2).raster(1, 0, 8, {0x07}).add(0x53, {4, 0, 0, 0, 0, 0, 0, 20, 7, 0, 0, 0}),
         true, counters_match},
        {"white kinds are not compared",
         two_black_rows()
             .line(3)
             .raster(4, 0, 0, {0xFF, 0xFF})
             .counters({{0, 99}, {1, 99}, {2, 99}, {3, 99}, {4, 20}, {5, 0}, {6, 0}, {7, 0}}),
         true, counters_match},
        {"no counters", two_black_rows(), true, no_counters},
        {"row short of the page, no counters", two_black_rows().line(4).raster(0, 0, 0, {0x80}), false,
         no_counters},
        {"row short of the page, with counters",
         two_black_rows().line(4).raster(0, 0, 0, {0x80}).counters({{4, 20}}), false,
         "MISMATCH — treat every figure in this report as unreliable. 1 raster record(s) did not span the "
         "page width. K: we counted 21 dots, the file declares 20. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = decode(c.fixture);
        EXPECT_EQ(report.self_check_passed, c.passed);
        EXPECT_EQ(report.self_check_detail, c.detail);
    }
}

TEST(MatDecode, ChannelsAndGeometry) {
    const auto report = decode(two_black_rows().counters({{4, 20}}));
    ASSERT_EQ(report.channels.size(), 1u);
    const auto& k = report.channels[0];
    EXPECT_EQ(k.code, "K");
    EXPECT_EQ(k.name, "Black");
    EXPECT_EQ(k.dots, 20u);
    EXPECT_EQ(k.records, 2u);
    EXPECT_EQ(k.first_line, 0u);
    EXPECT_EQ(k.last_line, 1u);
    EXPECT_DOUBLE_EQ(k.page_coverage_percent, 20.0 * 100 / (16 * 600));
    EXPECT_EQ(report.horizontal_dpi, 600);
    EXPECT_EQ(report.vertical_dpi, 600);
    EXPECT_EQ(report.device_page_width, 16u);
    EXPECT_DOUBLE_EQ(*report.platen_width_mm, 16 / 600.0 * 25.4);
    EXPECT_DOUBLE_EQ(*report.platen_height_mm, 25.4);
    EXPECT_EQ(report.width_invariant_violations, 0u);
    EXPECT_EQ(report.total_records, 9u);  // page, pass, 2 × (mode, line, row), counters
    EXPECT_EQ(report.file_path, "/jobs/a.mat");
    EXPECT_EQ(report.file_name, "a.mat");
}

TEST(MatDecode, AreaOfALargePageIsNotCutTo32Bits) {
    // 65535/600 in at 1200 dpi both ways: 131070 × 131070 dots, past 2^32.
    MatFixture f;
    f.page(65535, 65535).add(0x50, mat_pass_start_payload({}, 1200)).mode(0).line(0).raster(0, 0, 0, {0xFF});
    const auto report = decode(f);
    ASSERT_EQ(report.channels.size(), 1u);
    EXPECT_DOUBLE_EQ(report.channels[0].page_coverage_percent, 800.0 / (131070.0 * 131070.0));
    EXPECT_EQ(report.device_page_width, 131070u);
}

TEST(MatDecode, MissingOrShortGeometryGivesNulls) {
    // No pass start: no resolution, no page width, coverage 0, no width test.
    MatFixture none;
    none.page(16, 600).mode(0).line(0).raster(0, 0, 0, {0x80});
    auto report = decode(none);
    EXPECT_FALSE(report.horizontal_dpi);
    EXPECT_FALSE(report.vertical_dpi);
    EXPECT_FALSE(report.device_page_width);
    EXPECT_TRUE(report.platen_width_mm);
    ASSERT_EQ(report.channels.size(), 1u);
    EXPECT_EQ(report.channels[0].page_coverage_percent, 0.0);
    EXPECT_EQ(report.width_invariant_violations, 0u);

    // A first page record of 5 bytes: no platen size, though a later one is complete.
    MatFixture short_page;
    short_page.add(0x04, {1, 0, 0, 16, 2}).page(16, 600).pass_start(600);
    report = decode(short_page);
    EXPECT_FALSE(report.platen_width_mm);
    EXPECT_FALSE(report.platen_height_mm);
    EXPECT_FALSE(report.device_page_width);
    EXPECT_EQ(report.horizontal_dpi, 600);

    // A first pass start of 8 bytes: no resolution.
    MatFixture short_pass;
    short_pass.page(16, 600).add(0x50, {1, 1, 0, 0, 1, 0, 2, 0x58}).pass_start(600);
    report = decode(short_pass);
    EXPECT_FALSE(report.horizontal_dpi);
    EXPECT_FALSE(report.device_page_width);
}

TEST(MatDecode, TimestampsInkModesAndNames) {
    struct Case {
        const char* name;
        std::uint32_t timestamp;
        std::optional<std::string> created_at;
    };
    for (const Case& c : {Case{"below range", 999'999'999, std::nullopt},
                          Case{"first in range", 1'000'000'000, "2001-09-09T01:46:40+00:00"},
                          Case{"2023", 1'700'000'000, "2023-11-14T22:13:20+00:00"},
                          Case{"last in range", 2'499'999'999, "2049-03-22T04:26:39+00:00"},
                          Case{"above range", 2'500'000'000, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        MatFixture f;
        f.timestamp = f.footer_timestamp = c.timestamp;
        EXPECT_EQ(decode(f.add(0x06, {0})).created_at, c.created_at);
    }

    struct Ink {
        std::uint8_t byte;
        std::optional<std::string> mode;
        bool color, white;
    };
    for (const Ink& c : {Ink{0x12, "WhiteColor", true, true}, Ink{0x10, "ColorOnly", true, false},
                         Ink{0x02, "WhiteOnly", false, true}, Ink{0x00, std::nullopt, false, false},
                         Ink{0x16, std::nullopt, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        MatFixture f;
        f.ink_mode = c.byte;
        const auto report = decode(f.add(0x06, {0}));
        EXPECT_EQ(report.ink_mode, c.mode);
        EXPECT_EQ(report.uses_color, c.color);
        EXPECT_EQ(report.uses_white, c.white);
        const bool unknown_caveat =
            std::any_of(report.caveats.begin(), report.caveats.end(),
                        [&](const auto& t) { return t.starts_with("The ink-mode byte reads "); });
        EXPECT_EQ(unknown_caveat, !c.mode);
    }

    struct Name {
        const char* name;
        MatBytes payload;
        std::optional<std::string> job_name;
    };
    for (const Name& c :
         {Name{"without NUL", {'A', 'B', 'C'}, std::nullopt}, Name{"with NUL", {'A', 'B', 'C', 0}, "ABC"},
          Name{"text after NUL", {'A', 0, 'Z'}, "A"}, Name{"empty", {}, std::nullopt},
          Name{"NUL first", {0}, ""}, Name{"bad UTF-8", {0xC3, 0x28, 0}, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(MatFixture{}.add(0x22, c.payload).add(0x22, {'x', 0})).job_name, c.job_name);
    }
    // The platen name is the whole payload, NULs kept.
    EXPECT_EQ(decode(MatFixture{}.add(0x34, {'P', '1', 0})).platen_name, std::string("P1\0", 3));
    EXPECT_FALSE(decode(MatFixture{}.add(0x34, {0xFF})).platen_name);
}

TEST(MatDecode, CaveatsInOrder) {
    MatFixture f;
    f.ink_mode = 0x03;
    const auto report = decode(f.add(0x2D, MatBytes(32, 0)).add(0x22, {'x', 0}));
    EXPECT_EQ(report.undecoded_type_count, 1u);
    ASSERT_EQ(report.caveats.size(), 5u);
    EXPECT_EQ(report.caveats[0],
              "This report describes the FILE. It is not a statement that this application can send the job "
              "— transmitting MAT is not supported, and the only MAT files this application composes are "
              "registration targets.");
    EXPECT_EQ(report.caveats[1],
              "1 record type(s) in this file have not been decoded by this project, so the report is "
              "partial. They are listed as \"not decoded\" rather than guessed at.");
    EXPECT_TRUE(report.caveats[2].starts_with(
        "White ink: the amount shown is what the vendor driver PUT IN THE FILE."));
    EXPECT_EQ(report.caveats[3],
              "The ink-mode byte reads 0x03, a combination this project has never observed from the vendor "
              "driver. Its meaning is unknown and has not been guessed.");
    EXPECT_EQ(report.caveats[4],
              "Ink figures are DOT COUNTS, not volumes. Converting dots to millilitres needs a measured drop "
              "volume for this machine, which this project does not have.");
    // ColorOnly with only named types: the two that always apply.
    EXPECT_EQ(decode(MatFixture{}.add(0x22, {'x', 0})).caveats.size(), 2u);
}

TEST(MatDecode, StableOrdersOfChannelsAndRecords) {
    // W, C and K with 8 dots each, in that stream order: reported K, C, W.
    MatFixture f;
    f.mode(0)
        .line(0)
        .raster(4, 0, 0, {0xFF})
        .raster(2, 0, 0, {0xFF})
        .raster(0, 0, 0, {0xFF})
        .raster(1, 0, 0, {0x0F});
    f.add(0x06, {0}).add(0x99, {0});
    const auto report = decode(f);
    std::vector<std::string> codes;
    for (const auto& c : report.channels) codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"K", "C", "W", "Y"}));

    // Payload sizes: 0x0B 8, 0x56 8, 0x63 5, 0x59 5, 0x57 5, 0x58 5, 0x06 1, 0x99 1.
    std::vector<std::string> types;
    for (const auto& r : report.records) types.push_back(r.type_id);
    EXPECT_EQ(types, (std::vector<std::string>{"0x000b", "0x0056", "0x0063", "0x0059", "0x0057", "0x0058",
                                               "0x0006", "0x0099"}));
    EXPECT_EQ(report.records[2].name, "raster: WHITE");
    EXPECT_FALSE(report.records[6].name);
    EXPECT_EQ(report.undecoded_type_count, 2u);
}

TEST(MatDecode, RefusalsNameWhatFailed) {
    MatBytes zero_magic = MatFixture{}.add(0x22, {'x', 0}).bytes();
    std::fill(zero_magic.begin() + 0x980, zero_magic.begin() + 0x985, 0);
    auto report = decode_mat_job("p", "p", zero_magic.size(), zero_magic);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(),
              "Invalid input: This does not parse as a Brother MAT job file: malformed packet: expected "
              "stream magic ESC |10@ at 0x980, found [00, 00, 00, 00, 00]. MAT streams begin with a "
              "2432-byte zero block followed by ESC |10@.");

    const MatBytes early = MatFixture{}.line(0).raster(0, 0, 0, {1}).bytes();
    report = decode_mat_job("p", "p", early.size(), early);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(),
              "Invalid input: The raster in this job could not be decoded: malformed packet: raster record "
              "at 0x9a0 precedes any compression mode record, so how to read its bytes is undefined");

    const MatBytes overrun = MatFixture{}.mode(1).line(0).raster(0, 0, 0, {0x05, 1}).bytes();
    report = decode_mat_job("p", "p", overrun.size(), overrun);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(),
              "Invalid input: The raster in this job could not be decoded: malformed packet: packbits "
              "literal of 6 bytes overruns the record (1 available)");
}

TEST(MatDecode, ReportKeysInOrder) {
    const auto report = decode(two_black_rows());
    const std::string text = quorvex::json::to_text(report);
    std::size_t at = 0;
    for (const char* key : {"filePath",
                            "fileName",
                            "fileBytes",
                            "jobName",
                            "platenName",
                            "platenWidthMm",
                            "platenHeightMm",
                            "horizontalDpi",
                            "verticalDpi",
                            "devicePageWidth",
                            "inkMode",
                            "usesColor",
                            "usesWhite",
                            "passCount",
                            "createdAt",
                            "channels",
                            "code",
                            "name",
                            "dots",
                            "pageCoveragePercent",
                            "firstLine",
                            "lastLine",
                            "records",
                            "records",
                            "typeId",
                            "name",
                            "count",
                            "payloadBytes",
                            "totalRecords",
                            "selfCheckPassed",
                            "selfCheckDetail",
                            "widthInvariantViolations",
                            "undecodedTypeCount",
                            "caveats"}) {
        const auto found = text.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    EXPECT_NE(text.find("\"jobName\":null"), std::string::npos);
    EXPECT_NE(text.find("\"createdAt\":\"2023-11-14T22:13:20+00:00\""), std::string::npos);
}

}  // namespace
