// The DST embroidery reader on files made byte by byte: the record bit table, the header's rules,
// the report's figures worked out by hand, the preview's sampling, and the bounds a hostile file
// of millions of records is held to.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record.h"
#include "protocol/dst.h"
#include "testing/peak_memory.h"
#include "testing/repeated.h"

namespace quorvex::protocol {
namespace {

using namespace std::string_literals;

using Record = std::array<std::uint8_t, 3>;
// All three have the two low bits set, without which the decoder calls a record malformed. Bit 7
// makes a jump, and bits 7 and 6 together a colour change. Bits 2 to 5 are left clear because they
// carry the moves of 81 units.
constexpr std::uint8_t stitch = 0x03, jump = 0x83, colour = 0xC3;

// A record moving (dx, dy) tenths of a millimetre, in balanced ternary over the weights 1, 3, 9,
// 27 and 81; `flags` is the third byte's flag and always-set bits.
Record rec(int dx, int dy, std::uint8_t flags = stitch) {
    Record r{0, 0, flags};
    // Where the + and − bit of each weight stand: byte and bit for x, then for y.
    struct Place {
        int byte;
        int x_plus, x_minus, y_plus, y_minus;
    };
    // The order of the rows is the order of the weights, 1, 3, 9, 27, 81, because the loop below
    // peels off the lowest digit first. Weights 1 and 9 share the first byte, 3 and 27 the second,
    // and 81 sits in the third beside the flags.
    const std::array<Place, 5> places{
        {{0, 0, 1, 7, 6}, {1, 0, 1, 7, 6}, {0, 2, 3, 5, 4}, {1, 2, 3, 5, 4}, {2, 2, 3, 5, 4}}};
    for (auto [v, is_x] : {std::pair{dx, true}, std::pair{dy, false}}) {
        for (const Place& p : places) {
            // In C++ the remainder of a negative number is negative or zero, so it is shifted into
            // 0 to 2 first. For v = -1 that gives 2, which the next line turns into the digit -1.
            int digit = ((v % 3) + 3) % 3;
            if (digit == 2) digit = -1;
            // Taking the digit off first makes the division exact. For v = 23 the digit is -1, so
            // 24 / 3 = 8 carries on to the next weight.
            v = (v - digit) / 3;
            if (digit == 1) r[p.byte] |= 1u << (is_x ? p.x_plus : p.y_plus);
            if (digit == -1) r[p.byte] |= 1u << (is_x ? p.x_minus : p.y_minus);
        }
    }
    return r;
}
// The end is recognised by all three bytes. The same third byte after a nonzero first byte is a
// colour change, as the table of kinds below shows.
const Record end_record{0x00, 0x00, 0xF3};

// A file: the header's fields joined by carriage returns, padded with blanks to 512 bytes, then
// the records and `tail` loose bytes.
std::vector<std::uint8_t> dst(const std::string& fields, const std::vector<Record>& records = {},
                              std::size_t tail = 0) {
    std::vector<std::uint8_t> bytes(fields.begin(), fields.end());
    bytes.resize(dst_header_bytes, ' ');
    for (const Record& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    bytes.insert(bytes.end(), tail, 0x07);
    return bytes;
}

// A function that returns a value can't use ASSERT, so a refused file is recorded as a failure and
// an empty report is returned, which keeps the caller from reading a report that isn't there.
// Tests that expect a refusal call inspect_dst_bytes themselves.
StitchFileReport inspect(const std::vector<std::uint8_t>& bytes) {
    auto report = inspect_dst_bytes("/designs/rose.dst", bytes);
    EXPECT_TRUE(report) << report.error().message();
    return report ? *report : StitchFileReport{};
}

// The twenty rows cover the movement bits one at a time: eight in each of the first two bytes and
// four in the third. The table is written out separately from the one in rec, so a mistake shared
// by rec and the decoder, which a round trip would not notice, still fails here.
TEST(DstRecords, EachWeightedBitAloneMovesByItsWeight) {
    struct Case {
        int byte, bit, dx, dy;
    };
    const std::vector<Case> cases{
        {0, 7, 0, 1},  {0, 6, 0, -1},  {0, 5, 0, 9},   {0, 4, 0, -9},  {0, 3, -9, 0},
        {0, 2, 9, 0},  {0, 1, -1, 0},  {0, 0, 1, 0},   {1, 7, 0, 3},   {1, 6, 0, -3},
        {1, 5, 0, 27}, {1, 4, 0, -27}, {1, 3, -27, 0}, {1, 2, 27, 0},  {1, 1, -3, 0},
        {1, 0, 3, 0},  {2, 5, 0, 81},  {2, 4, 0, -81}, {2, 3, -81, 0}, {2, 2, 81, 0},
    };
    for (const Case& c : cases) {
        // Starting from the stitch flags keeps the record well formed; with the two low bits
        // clear, the decoder would report no movement at all.
        Record r{0, 0, stitch};
        r[c.byte] |= 1u << c.bit;
        const DstRecord d = decode_dst_record(r[0], r[1], r[2]);
        EXPECT_EQ(d.kind, DstRecordKind::Stitch) << c.byte << ":" << c.bit;
        EXPECT_EQ(d.dx, c.dx) << c.byte << ":" << c.bit;
        EXPECT_EQ(d.dy, c.dy) << c.byte << ":" << c.bit;
    }
}

// The end record has the colour-change bits set as well, so the end must be tested first. With
// 0x01 in the first byte the same flags are a colour change that moves one unit, since bits 5 and
// 4 of 0xF3 are +81 and -81 and cancel. A malformed record reports no movement even if its bytes
// hold some: 0x04 would be 9 units.
TEST(DstRecords, KindsAreTestedInOrder) {
    struct Case {
        Record r;
        DstRecordKind kind;
        int dx, dy;
    };
    const std::vector<Case> cases{
        {{0x04, 0x00, 0x03}, DstRecordKind::Stitch, 9, 0},        // 0.9 mm right
        {{0x00, 0x01, 0x03}, DstRecordKind::Stitch, 3, 0},        // 0.3 mm right
        {{0x00, 0x00, 0x43}, DstRecordKind::Stitch, 0, 0},        // bit 6 alone is no colour change
        {{0x00, 0x00, 0xF3}, DstRecordKind::End, 0, 0},           // would also pass the colour-change test
        {{0x01, 0x00, 0xF3}, DstRecordKind::ColourChange, 1, 0},  // +81 and −81 on y cancel
        {{0x00, 0x00, 0xC3}, DstRecordKind::ColourChange, 0, 0},
        {{0x00, 0x00, 0x83}, DstRecordKind::Jump, 0, 0},
        {{0x04, 0x00, 0x81}, DstRecordKind::Malformed, 0, 0},
        {{0x04, 0x00, 0x02}, DstRecordKind::Malformed, 0, 0},
        {{0x00, 0x00, 0x00}, DstRecordKind::Malformed, 0, 0},
        {{0xFF, 0xFF, 0x3F}, DstRecordKind::Stitch, 0, 0},  // every weight and its opposite
    };
    for (const Case& c : cases) {
        const DstRecord d = decode_dst_record(c.r[0], c.r[1], c.r[2]);
        EXPECT_EQ(d.kind, c.kind) << int(c.r[0]) << " " << int(c.r[1]) << " " << int(c.r[2]);
        EXPECT_EQ(d.dx, c.dx);
        EXPECT_EQ(d.dy, c.dy);
    }
    // The values include both ends of the range, the two sides of the 70-unit jump limit, and 40,
    // the largest sum without the weight 81. Giving y the opposite sign shows that the axes don't
    // disturb each other.
    for (const int v : {-121, -70, -1, 0, 1, 40, 71, 121}) {
        const Record r = rec(v, -v);
        EXPECT_EQ(decode_dst_record(r[0], r[1], r[2]).dx, v);
        EXPECT_EQ(decode_dst_record(r[0], r[1], r[2]).dy, -v);
    }
}

// An unreadable stitch count refuses the whole file, while an unreadable colour count, a blank
// label or a missing extent merely leaves that value absent. A size therefore needs all four
// extents.
TEST(DstHeader, FieldsAndNumbers) {
    struct Case {
        std::string fields;
        std::optional<std::uint32_t> stitches;  // none: refused with the ST text
        std::optional<std::uint32_t> colours;
        std::optional<std::string> label;
        bool size;
    };
    // A count is a whole number with an optional sign. Minus zero is accepted as 0, minus four is
    // refused, and a count too large for 32 bits is held at 4294967295. In the row with the SUB
    // and NUL bytes the literal is split so that the 9 isn't taken into the hex escape, and the s
    // suffix keeps the NUL and what follows it in the string.
    const std::vector<Case> cases{
        {"LA:rose\rST:+12345\rCO:3\r+X:10\r-X:-20\r+Y:30\r-Y:40", 12345, 3, "rose", true},
        {"ST:1,000", std::nullopt, {}, {}, false},
        {"ST:1.5", std::nullopt, {}, {}, false},
        {"ST:1e3", std::nullopt, {}, {}, false},
        {"ST:+", std::nullopt, {}, {}, false},
        {"ST:-", std::nullopt, {}, {}, false},
        {"ST:-4", std::nullopt, {}, {}, false},
        {"ST:1 2", std::nullopt, {}, {}, false},
        {"LA:rose", std::nullopt, {}, "rose", false},
        {"ST:5\rCO:-2", 5, std::nullopt, {}, false},
        {"ST:5\rST:7", 7, std::nullopt, {}, false},  // the later field wins
        {"ST:5\rLA:ro\x1Ase\rCO:1\x00"
         "9"s,
         5, 1, "ro", false},                                                        // cut at SUB and at NUL
        {" ST : 8 \r LA:\xA0 tulip\xA0\r+X:1\r-X:2\r+Y:3", 8, {}, "tulip", false},  // a missing -Y
        {"ST:99999999999\rLA:   ", 4294967295u, {}, {}, false},
        {"ST:-0\rCO:0007", 0, 7, {}, false},
    };
    for (const Case& c : cases) {
        const auto report = inspect_dst_bytes("a.dst", dst(c.fields));
        // Missing and unreadable counts share one text, so a single expectation serves every
        // refused row. The continue is needed because a refused file has no report to look into.
        if (!c.stitches) {
            ASSERT_FALSE(report) << c.fields;
            EXPECT_EQ(report.error().message(),
                      "Invalid input: the header has no readable `ST:` stitch count. That field is what an "
                      "embroidery quote is calculated from, so this file cannot be costed and no figure is "
                      "offered in its place.")
                << c.fields;
            continue;
        }
        ASSERT_TRUE(report) << c.fields << ": " << report.error().message();
        EXPECT_EQ(report->claimed_stitches, *c.stitches) << c.fields;
        EXPECT_EQ(report->claimed_colour_changes, c.colours) << c.fields;
        EXPECT_EQ(report->label, c.label) << c.fields;
        EXPECT_EQ(report->claimed_size.has_value(), c.size) << c.fields;
        EXPECT_EQ(report->colour_note.starts_with("This header does not state"), !c.colours) << c.fields;
    }
    // Extents are in tenths of a millimetre and their sign is dropped: -X:-20 and -Y:45 give 2.0
    // and 4.5. The width is the sum of its two sides, 1.0 + 2.0 = 3.0, and the height is 3.0 + 4.5
    // = 7.5.
    const auto sized = inspect(dst("ST:0\r+X:10\r-X:-20\r+Y:+30\r-Y:45"));
    ASSERT_TRUE(sized.claimed_size);
    EXPECT_EQ(json::to_text(*sized.claimed_size),
              R"({"widthMm":3.0,"heightMm":7.5,"plusXMm":1.0,"minusXMm":2.0,"plusYMm":3.0,"minusYMm":4.5})");
    EXPECT_EQ(inspect(dst("ST:0\rCO:2")).colour_note,
              "2 colour change(s). WHICH colours is not in this file — a DST records that a change happens "
              "and never what thread to put on. They have to come from the design's own documentation or "
              "from whoever digitised it.");
}

// Blanks and NUL bytes around the number are trimmed, one sign is allowed, and the rest must be
// ASCII digits; the last bad value is a full-width 1, which takes several bytes in UTF-8. Negative
// numbers pass here, so turning away a negative stitch count is left to the caller.
TEST(DstHeader, NumbersOnTheirOwn) {
    EXPECT_EQ(parse_header_number(" +12345 "), 12345.0);
    EXPECT_EQ(parse_header_number("-7"), -7.0);
    // The explicit length keeps the two NULs in the view; made from the bare literal, it would end
    // at the first of them and test nothing.
    EXPECT_EQ(parse_header_number(std::string_view("12\0\0", 4)), 12.0);
    for (const std::string_view bad :
         {"", " ", "+", "-", "1,000", "1.5", "1e3", "++1", "--1", "0x10", "１"}) {
        EXPECT_FALSE(parse_header_number(bad)) << bad;
    }
}

TEST(DstHeader, FilesWithoutAHeaderAreRefused) {
    const std::string no_field =
        "Invalid input: the first 512 bytes carry no DST header field (no `XX:` record). This is not a "
        "Tajima DST, or it is damaged.";
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // The rest of the header is blank, so the sole candidate is ST in its last two bytes with the
    // colon at offset 512, where the records begin. A search that ran past the header would find a
    // field here.
    std::vector<std::uint8_t> late_field = dst("");
    late_field[510] = 'S';
    late_field[511] = 'T';
    late_field.insert(late_field.end(), {':', '5'});
    // Size is checked first, then the presence of a field, then the stitch count. Lower-case keys
    // don't count as fields. In the last row AB: has an empty value but is still a field, so that
    // file gets as far as the complaint about the missing count.
    const std::vector<Case> cases{
        {std::vector<std::uint8_t>(511, 'A'),
         "Invalid input: a DST begins with a 512-byte header; this file is 511 bytes, so there is no header "
         "to read. Nothing was parsed."},
        {dst("la:rose\rst:12\rco:1"), no_field},
        {std::vector<std::uint8_t>(512, 0), no_field},
        {late_field, no_field},  // the pattern must lie wholly inside the header
        {dst("LONGKEY:5\rAB:"),
         "Invalid input: the header has no readable `ST:` stitch count. That field is what an embroidery "
         "quote is calculated from, so this file cannot be costed and no figure is offered in its place."},
    };
    for (const Case& c : cases) {
        const auto report = inspect_dst_bytes("x.dst", c.bytes);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().message(), c.error);
    }
    // A field pattern whose key is not two bytes once trimmed parses no field.
    std::vector<std::uint8_t> bad_key = dst("ABC:1");
    // The search for a pattern alone would be satisfied by the BC: inside this key. Taken up to
    // the colon, the key is three bytes long, so no field results and the text is the same as for
    // a file without any.
    EXPECT_EQ(inspect_dst_bytes("x.dst", bad_key).error().message(), no_field);
}

TEST(DstReport, SmallFilesAgainstFiguresWorkedByHand) {
    const std::string end_caveat = "No DST end command was found; the record stream may be incomplete.";
    {
        // A bare header is a valid file: no points and no measured box, but one colour block with
        // a count of 0, since the first block exists before any colour change. The three claimed
        // stitches against no records are a disagreement, not a refusal. Two caveats are present
        // even in a file that has its end command; the missing end adds the third.
        const StitchFileReport r = inspect(dst("ST:3"));
        EXPECT_EQ(r.file_name, "rose.dst");
        EXPECT_EQ(r.file_bytes, 512u);
        EXPECT_TRUE(r.decoded.points.empty());
        EXPECT_FALSE(r.decoded.measured_size);
        EXPECT_EQ(r.decoded.block_stitch_counts, std::vector<std::uint32_t>{0});
        EXPECT_EQ(r.decoded.preview_sample_every, 1u);
        EXPECT_FALSE(r.decoded.has_end_command);
        ASSERT_TRUE(r.disagreement);
        EXPECT_EQ(r.disagreement->records_present, 0u);
        EXPECT_EQ(r.caveats.size(), 3u);
        EXPECT_EQ(r.caveats.back(), end_caveat);
        EXPECT_FALSE(inspect(dst("ST:0")).disagreement);
    }
    {
        // The loose byte adds a caveat but isn't counted as a record, so a claim of 0 still
        // agrees. The size is asserted first because the next check indexes the list.
        const StitchFileReport r = inspect(dst("ST:0", {}, 1));
        ASSERT_EQ(r.caveats.size(), 4u);
        EXPECT_EQ(r.caveats[2],
                  "1 byte(s) after the header do not divide into whole 3-byte records, so the file is "
                  "truncated or is not what it claims to be.");
        EXPECT_FALSE(r.disagreement);
    }
    {
        // The end record first: nothing decoded, yet the records after it are present.
        const StitchFileReport r = inspect(dst("ST:3", {end_record, rec(10, 0), rec(5, 5)}));
        EXPECT_TRUE(r.decoded.has_end_command);
        EXPECT_TRUE(r.decoded.points.empty());
        EXPECT_FALSE(r.decoded.measured_size);
        EXPECT_EQ(r.decoded.measured_stitches, 0u);
        EXPECT_FALSE(r.disagreement);
        EXPECT_EQ(r.caveats.size(), 2u);
    }
    {
        // Stitch, jumps of 70 and 71 units, a zero-move jump, a colour change, a malformed record,
        // a stitch in block 1, the end and one record after it.
        const StitchFileReport r = inspect(dst("ST:9\rCO:1", {rec(30, 40),
                                                              rec(70, 0, jump),
                                                              rec(0, -71, jump),
                                                              rec(0, 0, jump),
                                                              rec(-3, 0, colour),
                                                              {0x04, 0, 0x80},
                                                              rec(-100, -20),
                                                              end_record,
                                                              rec(121, 121)}));
        // In tenths the position goes from (30, 40) to (100, 40), (100, -31), stays for the empty
        // jump, moves to (97, -31) with the colour change and ends at (-3, -51). The malformed
        // record leaves it alone although 0x04 would mean 9 units, and the record after the end is
        // not decoded.
        const DecodedStitches& d = r.decoded;
        EXPECT_EQ(d.measured_stitches, 2u);
        EXPECT_EQ(d.jumps, 3u);
        // A jump is long above 70 units, so the one of exactly 70 doesn't count and the one of 71
        // does.
        EXPECT_EQ(d.long_jumps, 1u);
        // This is the jump that doesn't move; the other two are not candidates.
        EXPECT_EQ(d.trim_candidates, 1u);
        EXPECT_EQ(d.measured_colour_changes, 1u);
        EXPECT_EQ(d.invalid_records, 1u);
        EXPECT_TRUE(d.has_end_command);
        EXPECT_EQ(d.block_stitch_counts, (std::vector<std::uint32_t>{1, 1}));
        // The two stitches are 5.0 mm, from (30, 40), and about 10.2 mm, from (-100, -20), whose
        // squares add up to 10400. The 3 units moved by the colour change belong to neither the
        // sewn path nor the jump path. Equality is exact, so a different order of rounding can
        // show as a failure.
        EXPECT_EQ(d.sewn_path_mm, 5.0 + std::sqrt(10400.0) / 10.0);
        EXPECT_EQ(d.jump_path_mm, 7.0 + 7.1);
        EXPECT_EQ(d.longest_stitch_mm, std::sqrt(10400.0) / 10.0);
        // A colour change is listed under the block it opens, not the one it closes, and its own
        // movement is already in its position.
        EXPECT_EQ(json::to_text(d.points),
                  R"([{"xMm":3.0,"yMm":4.0,"command":"STITCH","colourBlock":0},)"
                  R"({"xMm":10.0,"yMm":4.0,"command":"JUMP","colourBlock":0},)"
                  R"({"xMm":10.0,"yMm":-3.1,"command":"JUMP","colourBlock":0},)"
                  R"({"xMm":10.0,"yMm":-3.1,"command":"JUMP","colourBlock":0},)"
                  R"({"xMm":9.7,"yMm":-3.1,"command":"COLOUR_CHANGE","colourBlock":1},)"
                  R"({"xMm":-0.3,"yMm":-5.1,"command":"STITCH","colourBlock":1}])");
        EXPECT_EQ(
            json::to_text(*d.measured_size),
            R"({"widthMm":10.3,"heightMm":9.1,"plusXMm":10.0,"minusXMm":0.3,"plusYMm":4.0,"minusYMm":5.1})");
        EXPECT_FALSE(r.disagreement);  // nine records present, end and malformed included
        ASSERT_EQ(r.caveats.size(), 3u);
        EXPECT_EQ(r.caveats[2], "1 malformed record(s) were skipped while decoding the stitch path.");
    }
    {
        // The measured box always holds the start point.
        const StitchFileReport r = inspect(dst("ST:1", {rec(20, 30)}));
        // One stitch to (20, 30) gives a box of 2.0 by 3.0 mm with both minus sides at zero. A box
        // drawn around the stitched points alone would have no size at all.
        EXPECT_EQ(
            json::to_text(*r.decoded.measured_size),
            R"({"widthMm":2.0,"heightMm":3.0,"plusXMm":2.0,"minusXMm":0.0,"plusYMm":3.0,"minusYMm":0.0})");
    }
}

TEST(DstReport, StitchesAreSampledJumpsAndColourChangesKept) {
    // The count is one above 600,000 on purpose: 600,001 / 200,000 is just over 3 and rounds up to
    // one in 4, while the 599,998 stitches alone would round to 3. The last record is a jump, to
    // show that the end of the path is kept.
    std::vector<Record> records(600'001, rec(1, 0));
    records[5] = rec(0, 1, jump);
    records[6] = rec(0, 0, colour);
    records[600'000] = rec(2, 0, jump);
    const StitchFileReport r = inspect(dst("ST:600001", records));
    EXPECT_EQ(r.decoded.preview_sample_every, 4u);
    std::uint64_t stitches = 0, marks = 0;
    for (const StitchPoint& p : r.decoded.points) {
        if (p.command == StitchCommand::Stitch) {
            ++stitches;
        } else {
            ++marks;
        }
    }
    // Stitches at 0, 4, …, 599996: 150000 of them.
    EXPECT_EQ(stitches, 150'000u);
    EXPECT_EQ(marks, 3u);
    EXPECT_EQ(r.decoded.points[0].x_mm, 0.1);
    EXPECT_EQ(r.decoded.points[1].command, StitchCommand::Stitch);
    EXPECT_EQ(r.decoded.points[1].x_mm, 0.5);  // stitch 4
    EXPECT_EQ(r.decoded.points[2].command, StitchCommand::Jump);
    EXPECT_EQ(r.decoded.points[3].command, StitchCommand::ColourChange);
    // Seven stitches of 0.1 mm have been sewn by record 8, because records 5 and 6 don't move x. A
    // sampler that counted stitches instead would show a later position here.
    EXPECT_EQ(r.decoded.points[4].x_mm, 0.7);  // stitch 8, after a jump up and the change
    EXPECT_EQ(r.decoded.points[4].colour_block, 1u);
    EXPECT_EQ(r.decoded.points.back().command, StitchCommand::Jump);
    EXPECT_EQ(r.decoded.measured_stitches, 599'998u);
    // Records 0 to 4 are the five stitches before the colour change. The 599,993 after it are
    // records 7 to 599,999, counted in full whether or not they appear in the preview.
    EXPECT_EQ(r.decoded.block_stitch_counts, (std::vector<std::uint32_t>{5, 599'993}));
    // The 150,003 points fit the preview, so jumps and colour changes needn't be thinned. The
    // three caveats are the two standing ones and the missing end command.
    EXPECT_EQ(r.caveats.size(), 3u);  // no thinning
}

TEST(DstReport, TheLargestFilesStayExactAndSmall) {
    // At 121 units each, this many moves add up to 2,662,000,000 units, above the signed 32-bit
    // limit of 2,147,483,647. It also divides evenly into the preview: 22,000,000 / 200,000 = 110.
    constexpr std::uint32_t n = 22'000'000;
    {
        // 22 million moves of 121 units right: past 2^31 units, which a 32-bit position wraps.
        std::vector<std::uint8_t> bytes = dst("ST:22000000");
        const Record r = rec(121, 0);
        // Reserving the final 66,000,512 bytes up front avoids regrowing, and copying, a buffer of
        // that size. The ull suffix makes the product 64 bits wide.
        bytes.reserve(bytes.size() + 3ull * n);
        quorvex::testing::append_repeated(bytes, r, n);
        const StitchFileReport report = inspect(bytes);
        ASSERT_TRUE(report.decoded.measured_size);
        // The total of 2,662,000,000 tenths is 266,200,000.0 mm. A wrapped position would show up
        // as a wrong plus side or as a nonzero minus side.
        EXPECT_EQ(report.decoded.measured_size->plus_x_mm, 266'200'000.0);
        EXPECT_EQ(report.decoded.measured_size->width_mm, 266'200'000.0);
        EXPECT_EQ(report.decoded.measured_size->minus_x_mm, 0.0);
        EXPECT_EQ(report.decoded.measured_stitches, n);
        EXPECT_EQ(report.decoded.preview_sample_every, 110u);
    }
    {
        // 22 million zero-move jumps: every one counted, a bounded preview, and the caveat.
        std::vector<std::uint8_t> bytes = dst("ST:22000000");
        const Record r = rec(0, 0, jump);
        bytes.reserve(bytes.size() + 3ull * n);
        quorvex::testing::append_repeated(bytes, r, n);
        const StitchFileReport report = inspect(bytes);
        EXPECT_EQ(report.decoded.jumps, n);
        EXPECT_EQ(report.decoded.trim_candidates, n);
        // Normally every jump is kept, but here that would put 22 million points in the preview.
        // One in 110 remains, and the 21,800,000 dropped are what the caveat reports, while the
        // counts above still cover the full stream.
        EXPECT_EQ(report.decoded.points.size(), 200'000u);  // one in every 110
        ASSERT_EQ(report.caveats.size(), 4u);
        EXPECT_EQ(report.caveats[3],
                  "21800000 jump and colour-change record(s) were thinned for the preview; counts and "
                  "lengths cover every record.");
        // With 200,000 points this allows about 200 bytes of text for each, so the serialised
        // report is bounded by the preview and not by the number of records.
        EXPECT_LT(json::to_text(report).size(), 40'000'000u);
    }
}

TEST(DstReport, AFileAtTheCapCostsLittleMoreThanItsSize) {
    // The cap's worth of records, each a colour change (each opens a colour block the report
    // counts) or a jump: what the inspection adds stays under one and a half times the file.
    for (const std::uint8_t kind : {colour, jump}) {
        // A uint8_t would be printed as a character; the conversion to int makes the trace show a
        // number.
        SCOPED_TRACE(int{kind});
        std::vector<std::uint8_t> bytes = dst("ST:1");
        const Record r = rec(1, 0, kind);
        // The division rounds down, so whole records fill the file up to the cap without passing
        // it, and at most two bytes of the cap stay unused.
        const std::uint64_t n = (dst_file_cap - bytes.size()) / 3;
        bytes.reserve(bytes.size() + 3 * n);
        quorvex::testing::append_repeated(bytes, r, n);
        ASSERT_LE(bytes.size(), dst_file_cap);
        // Measuring starts after the file's own buffer is complete, so that buffer is not part of
        // the growth. Moving this line up would count the input as a cost of the inspection.
        const quorvex::testing::PeakGrowth growth;
        // The helper inspect is avoided here because it returns a copy of the report, which would
        // be added to the memory measured.
        const auto report = inspect_dst_bytes("/designs/rose.dst", bytes);
        const std::uint64_t grown = growth.bytes();
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_LE(report->decoded.points.size(), dst_preview_points);
        EXPECT_LT(grown, bytes.size() * 3 / 2) << grown;
    }
}

}  // namespace
}  // namespace quorvex::protocol
