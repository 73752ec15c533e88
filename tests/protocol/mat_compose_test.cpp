// Whole GT-3 jobs: the registration target's geometry and picture, the fixed figures of its
// stream, the round trip through the job decoder back to the halftone's planes, jobs with white,
// and the composer's refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "protocol/mat.h"
#include "protocol/mat_compose.h"
#include "protocol/mat_dither.h"
#include "protocol/mat_target.h"
#include "testing/temp_dir.h"

namespace quorvex::protocol {
namespace {

using Text = std::string;
// A fixed time stamp, because it is written into the stream: with a running clock the digests
// further down would differ on each run. It also fits a signed 32-bit int, which the check of the
// settings record relies on.
constexpr std::uint32_t stamp = 1'765'000'000;

// Each byte is widened before its shift; a byte of 128 or more shifted by 24 as a plain int would
// run into the sign bit. There is no bounds check, so the caller makes sure that four bytes exist
// at this place.
std::uint32_t be32_at(ByteView b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
// The bytes 0x20 and 0xD0 give 0x20D0, which is 8400, the page width at 14 inches and 600 dpi.
std::uint16_t be16_at(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Composes the job once and shares it between the tests, since the picture is large. The static is
// filled on first use. If composing fails, the failure is recorded there and an empty job is
// returned, which is why a test checks for empty bytes before it reads on.
const TargetJob& target_14x16() {
    static const TargetJob job = [] {
        auto composed = compose_target_job("14x16", 600, "GT361", stamp);
        EXPECT_TRUE(composed) << composed.error().text;
        return composed ? std::move(*composed) : TargetJob{};
    }();
    return job;
}

// The pointers lead into the stream's own records, so the stream must outlive the list. Order in
// the stream is kept, which lets the start and end records of passes be paired by index.
std::vector<const MatRecord*> all_of(const MatStream& stream, std::uint16_t type) {
    std::vector<const MatRecord*> out;
    for (const auto& r : stream.records)
        if (r.type == type) out.push_back(&r);
    return out;
}

// The planes a stream carries, rows widened to the page's bytes; a channel's row met again in a
// later pass must repeat the first.
PlaneSet decoded_planes(const MatStream& stream, std::uint32_t row_bytes) {
    // Turns the raster records back into full rows keyed by channel and line. For each row it
    // restores the bytes left out in front, unpacks the data and fills up the end, so that the
    // result compares directly with the halftone's planes.
    PlaneSet planes;
    const auto rows = collect_raster_rows(stream.records);
    EXPECT_TRUE(rows);
    if (!rows) return planes;
    for (const auto& row : *rows) {
        // The skip counts dots, eight to a byte, so a skip of 16 becomes two zero bytes ahead of
        // the data.
        MatBytes full(row.leading_skip / 8, 0);
        // Mode 1 is PackBits; other rows are taken as they stand. The plain copy is wrapped in the
        // same expected type because both arms of the conditional must agree.
        const auto data =
            row.mode == 1 ? unpack_packbits(row.data)
                          : tl::expected<MatBytes, D4PacketError>(MatBytes(row.data.begin(), row.data.end()));
        EXPECT_TRUE(data);
        full.insert(full.end(), data->begin(), data->end());
        // Fills the blank end of the row up to the page's width, so rows that were trimmed
        // differently can still be equal.
        full.resize(row_bytes, 0);
        // The first copy of a row stays in the map and later ones are compared with it. Passing
        // the row as an lvalue leaves it intact for that comparison.
        const auto [at, fresh] = planes[row.channel].try_emplace(row.line, full);
        if (!fresh) {
            EXPECT_EQ(at->second, full) << "channel " << int{row.channel} << " line " << row.line;
        }
    }
    return planes;
}

// The halftone's rows are as wide as the artwork, those of the stream as wide as the page. Padding
// on the right is enough because the artwork begins at the page's left edge. The parameter is a
// copy, so the caller's planes stay as they were.
PlaneSet widened(PlaneSet planes, std::uint32_t row_bytes) {
    for (auto& plane : planes)
        for (auto& [line, row] : plane) row.resize(row_bytes, 0);
    return planes;
}

// ---- the target ---------------------------------------------------------------------------------

TEST(RegistrationTarget, GeometryOfEachPlaten) {
    // The page is inches times dpi and the artwork 0.35 of that, rounded down: 7 × 600 = 4200
    // dots, of which 1470 are used. The width isn't brought to whole bytes; 2100 dots are 262 and
    // a half.
    struct Case {
        const char* label;
        std::uint32_t dpi;
        std::uint64_t page_w, page_h;
        std::uint32_t w, h;
    };
    const std::vector<Case> cases{
        {"7x8", 600, 4200, 4800, 1470, 1680},
        {"10x12", 600, 6000, 7200, 2100, 2520},
        {"14x16", 600, 8400, 9600, 2940, 3360},
        {"16x18", 600, 9600, 10800, 3360, 3779},  // 10800 × 0.35 falls just below 3780
        {"14x16", 1200, 16800, 19200, 5880, 6720},
        {"7x8", 1, 7, 8, 64, 64},  // below 65 becomes 64
    };
    for (const auto& c : cases) {
        const auto g = target_geometry(*find_platen(c.label), c.dpi);
        EXPECT_EQ(g.page_w, c.page_w) << c.label;
        EXPECT_EQ(g.page_h, c.page_h) << c.label;
        EXPECT_EQ(g.width, c.w) << c.label;
        EXPECT_EQ(g.height, c.h) << c.label;
    }
    EXPECT_EQ(target_file_name("14x16", 600, "GT361"), "registration-target-14x16-600dpi-GT361.mat");
}

TEST(RegistrationTarget, PictureOfTheLetterAndTheBlock) {
    // 2940 × 3360: a = 294, t = 245. Stem rows 294-3065 cols 294-538; top arm rows 294-538 cols
    // 294-1469; middle arm rows 1558-1802 cols 294-1077; block rows 0-489 cols 2450-2939.
    const std::uint32_t w = 2940, h = 3360;
    // The marks follow from the size: 294 is a tenth of the width and 245 a twelfth. The stem
    // starts at 294, is 245 wide and stops before row 3360 − 294 = 3066. The top arm ends before
    // column 1470, half the width, and the block starts at 2940 − 2 × 245 = 2450.
    const MatBytes rgb = draw_target_picture(w, h);
    ASSERT_EQ(rgb.size(), std::size_t{w} * h * 3);
    // Reads one pixel and also checks that its three channels are equal, because the halftone
    // refuses a picture with a pixel that isn't neutral. The result is an int so that a failure
    // prints a number and not a character.
    auto grey = [&](std::uint32_t row, std::uint32_t col) {
        const std::size_t i = 3 * (std::size_t{row} * w + col);
        EXPECT_TRUE(rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2]);
        return int{rgb[i]};
    };
    struct Cell {
        std::uint32_t row, col;
        int grey;
    };
    // Corners are tested from both sides, so a mark that is off by one dot shows up. For the stem,
    // (3065, 538) is the last grey pixel, while (3066, 294) just below and (3065, 539) just to the
    // right must be white.
    const std::vector<Cell> cells{
        {294, 294, 96},    {3065, 538, 96},  {3066, 294, 255}, {3065, 539, 255}, {293, 294, 255},
        {294, 293, 255},   {294, 1469, 96},  {294, 1470, 255}, {538, 1469, 96},  {539, 1000, 255},
        {1558, 1077, 96},  {1557, 700, 255}, {1802, 294, 96},  {1803, 700, 255}, {1558, 1078, 255},
        {0, 2450, 96},     {0, 2939, 96},    {489, 2450, 96},  {490, 2939, 255}, {0, 2449, 255},
        {3359, 2939, 255}, {0, 0, 255},      {2000, 600, 255},
    };
    for (const auto& c : cells) EXPECT_EQ(grey(c.row, c.col), c.grey) << c.row << "," << c.col;

    // Tiny pictures keep every mark inside.
    for (const std::uint32_t side : {1u, 2u, 9u, 12u, 64u}) {
        const MatBytes small = draw_target_picture(side, side);
        EXPECT_EQ(small.size(), std::size_t{side} * side * 3);
    }
}

// Checks the records against figures worked out apart from the composer, so a field that moves or
// changes its byte order fails here by name and not just as a changed digest.
TEST(RegistrationTarget, FixedFiguresOfTheStream) {
    const TargetJob& job = target_14x16();
    ASSERT_FALSE(job.bytes.empty());
    const auto stream = parse_mat_stream(job.bytes);
    ASSERT_TRUE(stream) << display_d4_packet_error(stream.error());
    EXPECT_EQ(stream->timestamp, stamp);
    EXPECT_EQ(stream->ink_mode, 0x10);
    EXPECT_EQ(stream->pass_count, 1);
    EXPECT_EQ(stream->preamble_byte14, 1);  // sweeps
    EXPECT_EQ(stream->preamble_byte5, 0x0A);
    // 32 bytes for each pass plus 80: one pass gives 112. The jobs with white below use the same
    // sum.
    EXPECT_EQ(stream->trailer_size, 112u);

    // Leaves out the types whose number depends on the picture, so the list shows the fixed frame
    // of the job. What is left must come in exactly this order, with the pass table 0x54 and the
    // counters 0x53 after the pass has ended.
    std::vector<std::uint16_t> order;
    for (const auto& r : stream->records)
        if (r.type != 0x56 && r.type != 0x0B && (r.type < 0x57 || r.type > 0x5A)) order.push_back(r.type);
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0x33, 0x2D, 0x04, 0x34, 0x05, 0x06, 0x22, 0x08, 0x50, 0x51,
                                                 0x54, 0x53}));

    const ByteView settings = all_of(*stream, 0x2D).front()->payload;
    // The size is settled before single bytes are read by position.
    ASSERT_EQ(settings.size(), 32u);
    EXPECT_EQ(settings[14], 1);  // print-mode code
    EXPECT_EQ(settings[22], 2);  // GT361
    EXPECT_EQ(be16_at(settings, 23), 533);
    // The stamp is stored low byte first, unlike the other wide fields read here. 1765000000 is
    // 0x6933C340, so bytes 2 to 5 hold 40 C3 33 69.
    EXPECT_EQ(settings[2] | settings[3] << 8 | settings[4] << 16 | settings[5] << 24,
              static_cast<int>(stamp));

    const ByteView page = all_of(*stream, 0x04).front()->payload;
    EXPECT_EQ(be16_at(page, 2), 8400);
    EXPECT_EQ(be16_at(page, 4), 9600);
    const ByteView name = all_of(*stream, 0x22).front()->payload;
    // The closing NUL belongs to the payload of the name record and is therefore added by hand.
    // The platen record below holds its label without one.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("Quorvex registration target") + '\0');
    const ByteView platen = all_of(*stream, 0x34).front()->payload;
    EXPECT_EQ(std::string(platen.begin(), platen.end()), "14x16");

    // Eight slots of eight bytes: the slot's number in the first byte and a big-endian dot count
    // in the last four. Slots 0 to 3 count white and must be zero in a job of colour only; slots 4
    // to 7 belong to the colours and must not be.
    const ByteView counters = all_of(*stream, 0x53).front()->payload;
    ASSERT_EQ(counters.size(), 64u);
    for (std::size_t slot = 0; slot < 8; ++slot) EXPECT_EQ(counters[8 * slot], slot);
    for (std::size_t slot = 0; slot < 4; ++slot) EXPECT_EQ(be32_at(counters, 8 * slot + 4), 0u) << slot;
    for (std::size_t slot = 4; slot < 8; ++slot) EXPECT_GT(be32_at(counters, 8 * slot + 4), 0u) << slot;

    // 0x54: the pass descriptor, the pass's framed bytes from its 0x50 to its 0x51, its first line.
    const ByteView passes = all_of(*stream, 0x54).front()->payload;
    ASSERT_EQ(passes.size(), 32u);
    EXPECT_EQ(MatBytes(passes.begin(), passes.begin() + 16), mat_pass_start_payload({1, 1, 0, 0, 0}, 600));
    const MatRecord* start = all_of(*stream, 0x50).front();
    const MatRecord* end = all_of(*stream, 0x51).front();
    // A record's offset is where its frame begins, so the end of the pass is the offset of its end
    // record plus that record's framed size. Counting the payload alone would come out short by
    // the framing.
    const std::size_t framed_end = end->offset + framed_mat_record_size(end->payload.size());
    EXPECT_EQ(be32_at(passes, 16), framed_end - start->offset);
    EXPECT_EQ(be32_at(passes, 20), 0u);  // the block starts at line 0
    // The pass's first line is held twice, in the pass table and at the start of the end record,
    // and the two must agree.
    EXPECT_EQ(be32_at(end->payload, 0), 0u);
}

// The same picture is halftoned again here, outside the composer, and must equal what the decoded
// stream contains. That covers skips, packing and framing together: a dot lost or shifted in any
// of them makes the planes differ.
TEST(RegistrationTarget, DecodesBackToTheHalftone) {
    const TargetJob& job = target_14x16();
    const auto report = decode_mat_job("/tmp/t.mat", "t.mat", job.bytes.size(), job.bytes);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE(report->self_check_passed) << report->self_check_detail;
    EXPECT_EQ(report->width_invariant_violations, 0u);
    EXPECT_EQ(report->job_name, "Quorvex registration target");
    EXPECT_EQ(report->platen_name, "14x16");
    EXPECT_EQ(report->device_page_width, 8400u);
    EXPECT_EQ(report->ink_mode, "ColorOnly");
    EXPECT_EQ(report->channels.size(), 4u);

    const MatBytes picture = draw_target_picture(2940, 3360);
    // These options must give the same halftone as the ones the target job is composed with.
    // Changing the ink or the resolution in one place alone breaks the comparison below.
    const std::vector<JobOption> options{{"ArInk", Text("ColorOnly")}, {"ArResolution", std::int64_t{600}}};
    const auto planes = dither_planes(picture, 2940, 3360, options);
    ASSERT_TRUE(planes);
    const auto stream = parse_mat_stream(job.bytes);
    ASSERT_TRUE(stream);
    // 1050 bytes are the page's 8400 dots at eight to a byte.
    EXPECT_EQ(decoded_planes(*stream, 1050), widened(*planes, 1050));

    // The coverage map reads it too.
    const auto [w, h] = mat_preview_size(8400, 9600);
    EXPECT_TRUE(build_coverage_map(stream->records, w, h));
}

// Whole streams as digests, taken from the stage-by-stage composer: a pipeline that overlaps the
// drawing, the units, the rows' packing and the framing must give the same bytes at every thread
// count, on every platen (the picture's size and the records' figures differ).
TEST(RegistrationTarget, SameBytesAtEveryThreadCount) {
    struct Case {
        const char* platen;
        const char* sha256;
    };
    // Each digest covers the whole job, with its time stamp and job name. A deliberate change to
    // any of these needs four new values; a change meant to affect speed alone must leave them as
    // they are.
    const std::vector<Case> cases{
        {"14x16", "0dddcb765474d4346e256dc5e750f6929eb1b3f6213927185ac15006803bc700"},
        {"7x8", "dae6fe3c607fa2ad9d3491bb7788c1ed9c73684e280473ce93555f4b167f69f3"},
        {"10x12", "fa9cb929288d3fa3c91f1ee439ae93be13c90d56427b2546c9f24149c81be867"},
        {"16x18", "77b5f622d64e434ce7cac870fe6a77467dc1afc8436cb75e55816605ce6368e0"},
    };
    for (const auto& c : cases) {
        // The argument 0 goes through the same check as the counts from 1 to 8 and must give the
        // same bytes.
        for (const unsigned threads : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0u}) {
            const auto job = compose_target_job(c.platen, 600, "GT361", stamp, threads);
            ASSERT_TRUE(job) << job.error().text;
            EXPECT_EQ(sha256_hex(job->bytes), c.sha256) << c.platen << " threads " << threads;
        }
    }
}

TEST(RegistrationTarget, Refusals) {
    // The table of pass plans as the message prints it, in table order. A plan added or moved
    // changes this text, and the test of the plans further down has to change with it.
    const std::string cells =
        "GT361/600dpi/ColorOnly/ArHighlight=5/ArPause=false; "
        "GT361/1200dpi/ColorOnly/ArHighlight=5/ArPause=false; "
        "GT361/600dpi/WhiteOnly/ArHighlight=5/ArPause=false; "
        "GT361/600dpi/WhiteColor/ArHighlight=1/ArPause=true; "
        "GT361/600dpi/WhiteColor/ArHighlight=5/ArPause=true; "
        "GT361/600dpi/WhiteColor/ArHighlight=10/ArPause=true; "
        "GT381/600dpi/WhiteColor/ArHighlight=5/ArPause=true; "
        "GT381/600dpi/WhiteColor/ArHighlight=10/ArPause=true";
    auto platen = [](const std::string& label) {
        return "PageSize " + label +
               " is not in the platen table; only 7x8, 10x12, 14x16 and 16x18 were measured, and a platen's "
               "SIGNED origin is not a function of its inch dimensions (7x8's two axes differ, 16x18's are "
               "both negative) so it cannot be computed. This app carries geometry only for the platens it "
               "has measured; a platen's origin is not derivable from its inch size.";
    };
    // The machine is the one part that varies; the rest of the cell is what the target job asks
    // for when nothing else is set.
    auto no_plan = [&](const char* machine) {
        return std::string("no measured pass plan for ") + machine +
               "/600dpi/ColorOnly/ArHighlight=5/ArPause=false: the pass plan is CARRIED from the vendor "
               "filter, never derived, and its pass count is not even monotone in ArHighlight so a "
               "neighbouring cell says nothing (encoder spec §9.3, §12.4). Tabled cells: " +
               cells;
    };
    struct Case {
        const char* platen;
        std::uint32_t dpi;
        const char* machine;
        std::string text;
    };
    // The label must match exactly, so a capital X or a leading blank is refused. An unknown
    // machine and a known one without a plan get different messages. "GT381" has plans, but only
    // with white ink, so the colour-only target finds none. At 1200 dpi a plan exists for "GT361"
    // and it is the halftone that refuses.
    const std::vector<Case> cases{
        {"14X16", 600, "GT361", platen("14X16")},
        {"8x10", 600, "GT361", platen("8x10")},
        {" 14x16", 600, "GT361", platen(" 14x16")},
        {"14x16", 600, "GT-361",
         "Unknown machine mode \"GT-361\" — expected GT341, GT361 or GT381. It selects the white-head count "
         "and the pass plan, so there is no safe default to fall back on."},
        {"14x16", 600, "GT341", no_plan("GT341")},
        {"7x8", 600, "GT381", no_plan("GT381")},
        {"14x16", 1200, "GT361",
         "ArResolution=1200 is not reproduced exactly for ArInk=ColorOnly; supported: 600"},
        {"14x16", 300, "GT361",
         "ArResolution=300 is not a modelled resolution; only 600dpi and 1200dpi occur in the evidence"},
        // Refused before a picture would be sized from it.
        {"16x18", 4294967295u, "GT361",
         "ArResolution=4294967295 is not a modelled resolution; only 600dpi and 1200dpi occur in the "
         "evidence"},
    };
    for (const auto& c : cases) {
        const auto job = compose_target_job(c.platen, c.dpi, c.machine, stamp);
        ASSERT_FALSE(job) << c.platen << " " << c.dpi << " " << c.machine;
        // The full message is compared, so rewording a refusal means changing it here as well.
        EXPECT_EQ(job.error().text, c.text);
    }
}

TEST(RegistrationTarget, DisclaimerSaysWhatTheTablesAre) {
    const std::string substitute = target_disclaimer(false);
    EXPECT_EQ(substitute,
              "This is a FILE, not a print. Nothing was sent to any printer and no port was opened. Its "
              "records follow the GT-3 job format, but its halftone dots come from substitute tables built "
              "into this version, not from Brother's filter, so they will not match what Brother's own "
              "filter produces for these inputs. Where it lands on the platen is exactly what has never been "
              "measured, which is why this particular file exists.");
    const std::string supplied = target_disclaimer(true);
    EXPECT_NE(supplied.find("match the vendor's reference rows"), std::string::npos);
    EXPECT_NE(supplied.find("has not been checked against captured output"), std::string::npos);
    // Neither wording may promise identical output, whichever tables are built in.
    for (const auto& text : {substitute, supplied}) EXPECT_EQ(text.find("byte-identical"), std::string::npos);

    const std::string expectation =
        target_expectation("16x18", 600, target_geometry(*find_platen("16x18"), 600));
    std::vector<std::string> lines;
    // Splits the text at line feeds. At the last line find returns npos, and the oversized length
    // this gives substr just means up to the end; the break then leaves the loop. A line feed at
    // the very end would add an empty twelfth line and fail the count below.
    for (std::size_t from = 0;;) {
        const auto nl = expectation.find('\n', from);
        lines.push_back(expectation.substr(from, nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "REGISTRATION TARGET — 16x18 platen at 600 dpi.");
    EXPECT_EQ(lines[1].substr(0, 47), "Artwork 3360x3779 device pixels on a 9600x10800");
    EXPECT_TRUE(lines[2].empty() && lines[4].empty() && lines[9].empty());
    EXPECT_EQ(lines[6].substr(0, 3), "1. ");
    EXPECT_EQ(lines[10].substr(0, 40), "Photograph the result beside the platen ");
}

// ---- jobs of the general composer ------------------------------------------------------------

struct WhiteCase {
    const char* name;
    const char* machine;
    const char* ink;
    std::int64_t highlight;
    std::uint8_t flags;
    // Passes and sweeps differ when a pass is repeated: at highlight 10 there are two passes but
    // four sweeps.
    std::uint8_t passes;
    std::uint8_t sweeps;
    std::uint8_t mode_code;
    // With white codes 2 and 1 used once each, this is 2 + 1 = 3. Multiplied by the white dots of
    // the halftone it gives the count that each white slot in use must show.
    std::uint64_t white_factor;  // sum of repeat × white code
    std::size_t white_slots;
};

TEST(ComposeMatJob, JobsWithWhite) {
    // The ink flags combine: 0x10 stands in the colour-only target, 0x02 in the white-only row,
    // and 0x12 has both. The machine with four white slots carries 0x14 where the one with two
    // carries 0x12.
    const std::vector<WhiteCase> cases{
        {"GT361 white under colour", "GT361", "WhiteColor", 5, 0x12, 3, 3, 4, 3, 2},
        {"GT361 highlight 10", "GT361", "WhiteColor", 10, 0x12, 2, 4, 7, 6, 2},
        {"GT381 white under colour", "GT381", "WhiteColor", 5, 0x14, 2, 2, 3, 2, 4},
        {"GT361 white only", "GT361", "WhiteOnly", 5, 0x02, 2, 2, 3, 3, 2},
    };
    const std::uint32_t w = 96, h = 40;
    // An even grey keeps the picture neutral, so the halftone accepts it, and it isn't pure white,
    // which would leave the job without raster.
    const MatBytes rgb(std::size_t{w} * h * 3, 100);
    for (const auto& c : cases) {
        const bool white_color = std::string(c.ink) == "WhiteColor";
        // The pause is part of the key that finds a pass plan. The plans for white under colour
        // are tabled with a pause and the others without, so the wrong value here would end in a
        // refusal.
        std::vector<JobOption> options{{"ArMachineMode", Text(c.machine)},
                                       {"ArInk", Text(c.ink)},
                                       {"ArHighlight", c.highlight},
                                       {"ArPause", Text(white_color ? "True" : "False")}};
        if (white_color) options.push_back({"ArChoke", std::int64_t{2}});
        const auto bytes = compose_mat_job(rgb, w, h, *find_platen("7x8"), options, "tee", 3, stamp, 1);
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().text;
        const auto stream = parse_mat_stream(*bytes);
        ASSERT_TRUE(stream) << c.name;
        EXPECT_EQ(stream->ink_mode, c.flags) << c.name;
        EXPECT_EQ(stream->pass_count, c.passes) << c.name;
        EXPECT_EQ(stream->preamble_byte14, c.sweeps) << c.name;
        // Three passes give 32 × 3 + 80 = 176, two give 144.
        EXPECT_EQ(stream->trailer_size, 32u * c.passes + 80) << c.name;
        EXPECT_EQ(all_of(*stream, 0x2D).front()->payload[14], c.mode_code) << c.name;
        EXPECT_EQ(all_of(*stream, 0x2D).front()->payload[21], white_color ? 2 : 0) << c.name;
        EXPECT_EQ(be16_at(all_of(*stream, 0x05).front()->payload, 0), 3) << c.name;

        const auto report = decode_mat_job("/x.mat", "x.mat", bytes->size(), *bytes);
        ASSERT_TRUE(report) << c.name;
        EXPECT_TRUE(report->self_check_passed) << c.name << ": " << report->self_check_detail;
        EXPECT_EQ(report->width_invariant_violations, 0u) << c.name;

        // The halftone needs the same choke as the job. Without it the white plane could differ
        // from the one in the stream, and the comparison would fail for the wrong reason.
        std::vector<JobOption> halftone{{"ArInk", Text(c.ink)}};
        if (white_color) halftone.push_back({"ArChoke", std::int64_t{2}});
        const auto planes = dither_planes(rgb, w, h, halftone);
        ASSERT_TRUE(planes);
        // 525 bytes are the 4200 dots of the 7x8 page.
        EXPECT_EQ(decoded_planes(*stream, 525), widened(*planes, 525)) << c.name;
        // Plane 4 is white, one bit to a dot, so the set bits are the dots laid down in one white
        // pass.
        std::uint64_t white_dots = 0;
        for (const auto& [line, row] : (*planes)[4])
            for (const auto b : row) white_dots += static_cast<std::uint64_t>(std::popcount(b));
        // Without this check a halftone with no white would make the expected counts zero, and the
        // counters would be compared with nothing.
        ASSERT_GT(white_dots, 0u) << c.name;
        const ByteView counters = all_of(*stream, 0x53).front()->payload;
        // Each slot in use holds the full count, not a share of it. For the first row, slots 0 and
        // 1 both show three times the white dots and slots 2 and 3 show zero.
        for (std::size_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(be32_at(counters, 8 * slot + 4), slot < c.white_slots ? c.white_factor * white_dots : 0)
                << c.name << " slot " << slot;
        }
        const ByteView passes = all_of(*stream, 0x54).front()->payload;
        // Settles the table's size first, as the loop reads 32 bytes for each pass without a check
        // of its own.
        ASSERT_EQ(passes.size(), 32u * c.passes) << c.name;
        const auto starts = all_of(*stream, 0x50);
        const auto ends = all_of(*stream, 0x51);
        ASSERT_EQ(starts.size(), c.passes);
        // Entry p of the table describes pass p: 16 bytes that repeat the start record's payload,
        // then the framed length of the pass, then its first line. Matching entries to records by
        // index works because both follow stream order.
        for (std::size_t p = 0; p < c.passes; ++p) {
            EXPECT_EQ(MatBytes(passes.begin() + 32 * p, passes.begin() + 32 * p + 16),
                      MatBytes(starts[p]->payload.begin(), starts[p]->payload.end()))
                << c.name << " pass " << p;
            EXPECT_EQ(be32_at(passes, 32 * p + 16),
                      ends[p]->offset + framed_mat_record_size(ends[p]->payload.size()) - starts[p]->offset)
                << c.name << " pass " << p;
            EXPECT_EQ(be32_at(passes, 32 * p + 20), be32_at(ends[p]->payload, 0)) << c.name << " pass " << p;
        }
    }
}

// Returns what the command prints to standard output. A command that can't be started gives an
// empty string and the exit status is dropped, so the caller has to judge by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// A separate script reads the file, so a misunderstanding shared by the composer and the decoder
// of this library doesn't go unnoticed.
TEST(ComposeMatJob, IndependentReaderReadsAComposedJob) {
    // White under colour on 7x8: three passes, white rows twice, the mode switching between rows.
    const std::uint32_t w = 200, h = 24;
    MatBytes rgb(std::size_t{w} * h * 3, 40);
    const std::vector<JobOption> options{{"ArMachineMode", Text("GT361")},
                                         {"ArInk", Text("WhiteColor")},
                                         {"ArPause", Text("True")},
                                         {"ArChoke", std::int64_t{0}}};
    const auto bytes = compose_mat_job(rgb, w, h, *find_platen("7x8"), options, "reader", 1, stamp);
    ASSERT_TRUE(bytes) << bytes.error().text;
    quorvex::testing::TempDir dir;
    const auto path = dir / "job.mat";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // script opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const std::string script = (quorvex::testing::source_dir() / "tests/tools/mat_reader.py").string();
    const auto report = json::parse(run("python3 " + script + " " + path.string()));
    ASSERT_TRUE(report) << report.error();
    // The script reports a failure of its own as valid JSON with an "error" entry, so parsing
    // alone doesn't show that it succeeded.
    ASSERT_FALSE(report->contains("error")) << json::write(*report);

    const auto planes =
        dither_planes(rgb, w, h, {{"ArInk", Text("WhiteColor")}, {"ArChoke", std::int64_t{0}}});
    ASSERT_TRUE(planes);
    const PlaneSet page = widened(*planes, 525);
    // Counts rows by channel. Comparing contents alone would miss a row that the job leaves out.
    std::array<std::size_t, mat_channel_count> rows_seen{};
    for (const auto& row : (*report)["rows"]) {
        const auto channel = row["channel"].get<std::size_t>();
        const auto line = row["line"].get<std::uint32_t>();
        // The skips are in dots and become bytes here. Only the part between them is compared with
        // the halftone, since that is what the row carries.
        const auto lead = row["lead"].get<std::size_t>() / 8, trail = row["trail"].get<std::size_t>() / 8;
        // A line that the halftone doesn't have makes at() throw, so a surplus row fails the test
        // as well.
        const MatBytes& full = page[channel].at(line);
        std::string hex;
        for (std::size_t i = lead; i < full.size() - trail; ++i) hex += fmt::format("{:02x}", full[i]);
        EXPECT_EQ(row["hex"], hex) << channel << " " << line;
        ++rows_seen[channel];
    }
    // Each colour row must appear exactly once.
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(rows_seen[c], (*planes)[c].size()) << c;
    EXPECT_EQ(rows_seen[4], 2 * (*planes)[4].size());  // white codes 2 and 1: two white passes
}

TEST(ComposeMatJob, InputRefusals) {
    const std::vector<JobOption> gt361{{"ArMachineMode", Text("GT361")}};
    const MatBytes one(3, 128);
    const PlatenGeometry& small = *find_platen("7x8");
    // Made by hand because it needs a width that isn't a multiple of eight: 4201 is 525 bytes and
    // one dot over.
    const PlatenGeometry odd{"odd", 4201, 4800, 0, 0, "odd  "};
    struct Case {
        const char* name;
        // Wrapped in a function so that a job is composed when the loop reaches its row, where a
        // failure is reported under that row's name.
        std::function<tl::expected<MatBytes, MatComposeError>()> compose;
        std::string text;
    };
    // Some rows are wrong in several ways at once and fix the order of the checks. The first has a
    // NUL in its name, no pixels and zero copies, and the name must be the one reported.
    // Reordering the checks changes which message a user sees.
    const std::vector<Case> cases{
        {"NUL first",
         [&] { return compose_mat_job({}, 0, 0, small, gt361, std::string("a\0b", 3), 0, stamp); },
         "job name contains a NUL, which is record 0x22's terminator"},
        {"name of 64 bytes",
         [&] { return compose_mat_job(one, 1, 1, small, gt361, std::string(64, 'n'), 1, stamp); },
         "job name is 64 bytes; record 0x22 holds 63 plus its NUL terminator"},
        {"copies 0", [&] { return compose_mat_job(one, 1, 1, small, gt361, "j", 0, stamp); },
         "copies=0 is outside 1..=999: GT3Filter clamps 1000 and above to 999 and rejects 0 with exit 178, "
         "so any other value is a record the printer has never been sent (encoder spec §8)"},
        {"copies 1000", [&] { return compose_mat_job(one, 1, 1, small, gt361, "j", 1000, stamp); },
         "copies=1000 is outside 1..=999: GT3Filter clamps 1000 and above to 999 and rejects 0 with exit "
         "178, so any other value is a record the printer has never been sent (encoder spec §8)"},
        {"no pixels", [&] { return compose_mat_job({}, 5, 0, small, gt361, "j", 1, stamp); },
         "artwork is 5x0 px and carries no pixels"},
        {"options before geometry",
         [&] {
             // The contrast is bad, the buffer is empty for a 5 × 5 picture and the page width is
             // odd. The message about the contrast shows that options are checked before the other
             // two.
             return compose_mat_job({}, 5, 5, odd,
                                    {{"ArMachineMode", Text("GT361")}, {"ArContrast", std::int64_t{7}}}, "j",
                                    1, stamp);
         },
         "ArContrast=7 is not reproduced exactly for ArInk=ColorOnly; supported: 5"},
        {"page width not in bytes", [&] { return compose_mat_job(one, 1, 1, odd, gt361, "j", 1, stamp); },
         "page is 4201x4800 device px: the raster skips are byte-granular, so a page width that is not a "
         "multiple of 8 cannot be expressed"},
        {"buffer one byte long",
         [&] { return compose_mat_job(MatBytes(13, 128), 2, 2, small, gt361, "j", 1, stamp); },
         "the artwork buffer is 13 bytes but 2x2 chunky RGB8 needs exactly 12. A buffer that disagrees with "
         "its declared size would be halftoned at the wrong width and silently produce a different image, so "
         "it is refused rather than truncated or padded."},
        {"wider than the page",
         [&] { return compose_mat_job(MatBytes(4208 * 3, 128), 4208, 1, small, gt361, "j", 1, stamp); },
         "artwork 4208x1 px does not fit the 4200x4800 px page of platen 7x8 at 600 dpi: raster geometry "
         "that disagrees with the PageSize record makes GT3Filter write a 2,680-byte truncated job with no "
         "footer and exit 189 (encoder spec §12.2)"},
        {"halftone refusal",
         [&] {
             // Byte 4 is the green of the second pixel, as each pixel takes three bytes. That is
             // index 1, row 0, column 1 in the message.
             MatBytes rgb(12, 128);
             rgb[4] = 0;
             return compose_mat_job(rgb, 2, 2, small, gt361, "j", 1, stamp);
         },
         "1 of 4 pixels are not exactly neutral (first at index 1, row 0 col 1). Off the R==G==B axis this "
         "halftone is not bit-exact: one changed pixel corrupts ~1.4M output pixels. Flatten the artwork to "
         "a single grey channel and replicate it, then retry."},
    };
    for (const auto& c : cases) {
        const auto bytes = c.compose();
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_EQ(bytes.error().text, c.text) << c.name;
    }
    // 63 bytes and 999 copies are the limits, and an all-white picture makes a job without raster.
    const auto limits =
        compose_mat_job(MatBytes(12, 255), 2, 2, small, gt361, std::string(63, 'n'), 999, stamp);
    ASSERT_TRUE(limits) << limits.error().text;
    const auto report = decode_mat_job("/w.mat", "w.mat", limits->size(), *limits);
    ASSERT_TRUE(report);
    // White paper leaves no dots in any channel, yet the job still has to decode and pass its own
    // check.
    EXPECT_TRUE(report->channels.empty());
    EXPECT_TRUE(report->self_check_passed);
}

TEST(ComposeMatJob, PassPlansAndPrintModeCodes) {
    ASSERT_EQ(measured_pass_plans().size(), 8u);
    // In table order, the same order as the cells listed in the refusal message above. Several
    // plans share a code, so it can't be used to find the plan again.
    const std::vector<std::uint64_t> codes{1, 2, 3, 2, 4, 7, 3, 4};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto& plan = measured_pass_plans()[i];
        EXPECT_EQ(print_mode_code(plan.passes, plan.dpi), codes[i]) << i;
        // Compares addresses: the lookup must return the table's own entry, not another plan that
        // happens to look alike.
        EXPECT_EQ(find_pass_plan(plan.machine, plan.dpi, plan.ink, plan.highlight, plan.pause), &plan);
    }
    // No nearest match is made. The same cell without its pause finds nothing, and neither does
    // highlight 6, although 5 and 10 are both tabled.
    EXPECT_EQ(find_pass_plan(MachineMode::GT361, 600, InkMode::WhiteColor, 5, false), nullptr);
    EXPECT_EQ(find_pass_plan(MachineMode::GT361, 600, InkMode::WhiteColor, 6, true), nullptr);
    EXPECT_EQ(find_platen("14x16")->origin_x, 0);
    EXPECT_EQ(find_platen("16x18")->origin_y, -600);
    EXPECT_EQ(find_platen("7x8")->page_size_name, "7 x 8");
}

// A white picture is enough here, because the page record is written even when the job has no
// raster.
TEST(ComposeMatJob, SignedOriginIsWrittenBigEndian) {
    const auto bytes = compose_mat_job(MatBytes(12, 255), 2, 2, *find_platen("16x18"),
                                       {{"ArMachineMode", Text("GT361")}}, "j", 1, stamp);
    ASSERT_TRUE(bytes);
    const auto stream = parse_mat_stream(*bytes);
    ASSERT_TRUE(stream);
    const ByteView page = all_of(*stream, 0x04).front()->payload;
    EXPECT_EQ(page[0], 1);
    // In 16 bits −600 is 65536 − 600 = 64936, which is 0xFDA8. Both axes of this platen are
    // negative, so losing the sign or swapping the bytes would show in either one.
    EXPECT_EQ(be16_at(page, 6), 0xFDA8);  // −600
    EXPECT_EQ(be16_at(page, 8), 0xFDA8);
}

}  // namespace
}  // namespace quorvex::protocol
