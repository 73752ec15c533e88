// PackBits of the GT-3 raster: the reader's cases, the writer's pieces, and one pass written by
// the writer read back through the walk, the row collection and the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "mat_fixture.h"
#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;
using quorvex::protocol::testing::MatFixture;

// Bytes where no three neighbours are equal.
MatBytes distinct(std::size_t n) {
    // Neighbours differ by 7 modulo 256, so no run can form. Byte 73 comes out as zero (73 × 7 + 1
    // = 512), which puts a zero inside the longer rows that trimming at the ends must leave alone.
    MatBytes row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return row;
}

// Reads packets by their header byte h: up to 0x7F, h + 1 literal bytes follow; from 0x81 up, the
// next byte is repeated 257 - h times; 0x80 stands for nothing and is skipped.
TEST(MatPackbits, ReaderCases) {
    struct Case {
        const char* name;
        MatBytes data;
        MatBytes decoded;
        // Empty means that decoding must succeed; otherwise it is the full error text and decoded
        // is not looked at.
        std::string error;
    };
    // 0xFE repeats its byte 257 - 254 = 3 times and 0x81 repeats it 128 times, the longest run. A
    // header that promises more than the record holds is an error, not a short result: 0x02 wants
    // three bytes and finds one. Empty input decodes to an empty row.
    const Case cases[] = {
        {"run of three", {0xFE, 0xAA}, {0xAA, 0xAA, 0xAA}, ""},
        {"run without its byte", {0xFE}, {}, "malformed packet: packbits run has no byte to repeat"},
        {"no-op header", {0x80}, {}, ""},
        {"literal overrun",
         {0x02, 0x01},
         {},
         "malformed packet: packbits literal of 3 bytes overruns the record (1 available)"},
        {"longest run and literal",
         {0x81, 0x05, 0x01, 0x09, 0x08, 0x80},
         [] {
             MatBytes b(128, 0x05);
             b.insert(b.end(), {0x09, 0x08});
             return b;
         }(),
         ""},
        {"empty", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = unpack_packbits(c.data);
        if (c.error.empty()) {
            ASSERT_TRUE(decoded) << display_d4_packet_error(decoded.error());
            EXPECT_EQ(*decoded, c.decoded);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(display_d4_packet_error(decoded.error()), c.error);
        }
    }
}

// Pins where the writer cuts, not just that its output decodes, because many different packings
// decode to the same row.
TEST(MatPackbits, WriterPieces) {
    // A piece: a run (length 1..127 of byte `run`) or a literal of the input's next `length` bytes.
    struct Piece {
        bool is_run;
        std::size_t length;
    };
    struct Case {
        const char* name;
        MatBytes row;
        std::vector<Piece> pieces;
    };
    // The writer stops a run at 127 bytes although the reader accepts 128, so 128 equal bytes give
    // 127 and 1. Literals hold up to 128, but the end of a literal stretch is cut in its own way:
    // 127 bytes stay whole, while 128, 129 and 130 give up their last two as a separate piece (126
    // + 2, 127 + 2, 128 + 2). The same happens to what remains after a full piece: 258 is 128 and
    // then 130, which splits into 128 + 2, whereas 200 leaves 72, which stays whole. Two equal
    // bytes are too short for a run.
    const Case cases[] = {
        {"200 equal", MatBytes(200, 0x3C), {{true, 127}, {true, 73}}},
        {"128 equal", MatBytes(128, 0x3C), {{true, 127}, {true, 1}}},
        {"three equal", MatBytes(3, 0x01), {{true, 3}}},
        {"two equal stay literal", MatBytes(2, 0x01), {{false, 2}}},
        {"127 distinct", distinct(127), {{false, 127}}},
        {"128 distinct", distinct(128), {{false, 126}, {false, 2}}},
        {"129 distinct", distinct(129), {{false, 127}, {false, 2}}},
        {"130 distinct", distinct(130), {{false, 128}, {false, 2}}},
        {"200 distinct", distinct(200), {{false, 128}, {false, 72}}},
        {"258 distinct", distinct(258), {{false, 128}, {false, 128}, {false, 2}}},
        {"130 distinct before a run",
         [] {
             MatBytes b = distinct(130);
             b.insert(b.end(), 3, 0xEE);
             return b;
         }(),
         {{false, 128}, {false, 2}, {true, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatBytes expected;
        // Position in the input row, moved on by each piece, so the literal bytes and the run byte
        // are taken from the row itself.
        std::size_t at = 0;
        for (const auto& p : c.pieces) {
            if (p.is_run) {
                // The run header is 257 - length: 3 gives 0xFE and 127 gives 0x82. A length of 1
                // would give 256, which does not fit a byte; it is written as 0x00, which the
                // reader takes as a literal of one.
                expected.push_back(p.length == 1 ? 0x00 : static_cast<std::uint8_t>(257 - p.length));
                expected.push_back(c.row[at]);
            } else {
                expected.push_back(static_cast<std::uint8_t>(p.length - 1));
                expected.insert(expected.end(), c.row.begin() + static_cast<std::ptrdiff_t>(at),
                                c.row.begin() + static_cast<std::ptrdiff_t>(at + p.length));
            }
            at += p.length;
        }
        // Checks the table itself: the pieces of a case must cover its row exactly, or the
        // expected bytes would mean nothing.
        ASSERT_EQ(at, c.row.size());
        const MatBytes packed = pack_mat_row(c.row);
        EXPECT_EQ(packed, expected);
        const auto back = unpack_packbits(packed);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.row);
    }
    // The headers of the two runs of 200, spelt out.
    const MatBytes packed = pack_mat_row(MatBytes(200, 0x3C));
    EXPECT_EQ(packed, (MatBytes{0x82, 0x3C, 0xB8, 0x3C}));
    EXPECT_EQ(pack_mat_row(MatBytes(128, 0x3C)), (MatBytes{0x82, 0x3C, 0x00, 0x3C}));
}

// The writer into a caller's buffer stays inside the bound it promises, on the rows that pack
// worst (all literals, literals of one between runs of three, runs one past a piece), and the
// raster payload matches the skips and data of the same row packed on its own.
TEST(MatPackbits, WriterIntoABufferStaysInsideItsBound) {
    // The first `literal` bytes of every period vary and the rest are 0xA5. With period 4 and
    // literal 1, a single byte stands between runs of three, so headers take up as much room as
    // possible; period 129 and literal 1 gives runs of 128, one more than a run piece holds.
    auto pattern = [](std::size_t n, std::size_t period, std::size_t literal) {
        MatBytes row(n);
        for (std::size_t i = 0; i < n; ++i)
            row[i] = i % period < literal ? static_cast<std::uint8_t>(i * 7 + 1) : 0xA5;
        return row;
    };
    const std::vector<MatBytes> rows{
        distinct(1),           distinct(2),      distinct(127),       distinct(128),
        distinct(129),         distinct(1000),   pattern(1000, 4, 1), pattern(999, 5, 2),
        pattern(1000, 129, 1), MatBytes(128, 7), MatBytes(255, 0),    pattern(2000, 131, 130),
    };
    for (const auto& row : rows) {
        const std::size_t bound = packed_mat_row_bound(row.size());
        MatBytes out(bound + 32, 0xEE);
        // The writer gets only a pointer, so the caller must provide the whole bound beforehand.
        // The 32 bytes of 0xEE behind it show any write that goes too far, even one that the
        // returned size does not admit to.
        const std::size_t size = pack_mat_row_to(row, out.data());
        EXPECT_LE(size, bound) << row.size();
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(bound), out.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
        EXPECT_EQ(MatBytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), pack_mat_row(row));

        // As a raster payload on a page two bytes wider, with a zero byte before the row.
        MatBytes page(row.size() + 2, 0);
        // The row starts at byte 1, which leaves one zero byte on each side for the skips to
        // cover.
        std::copy(row.begin(), row.end(), page.begin() + 1);
        MatBytes payload(raster_payload_bound(page.size()));
        const RasterPayload written =
            write_raster_payload(page, static_cast<std::uint32_t>(page.size()), payload.data());
        // A blank page gives size 0, without even the two skip words, so there is nothing to read
        // back. The row of 255 zeros takes this branch.
        if (std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; })) {
            EXPECT_EQ(written.size, 0u);
            continue;
        }
        ASSERT_GE(written.size, 4u);
        // Skips count dots, eight to a byte, so one zero byte is a skip of 8. This is exact
        // because every row that gets here starts with a nonzero byte.
        EXPECT_EQ(payload[0] << 8 | payload[1], 8);  // the leading skip: the zero byte before
        const ByteView data(payload.data() + 4, written.size - 4);
        // Mode 1 means the data after the four skip bytes is packed; otherwise it is the row's
        // bytes as they are. The writer picks the mode, so both have to be handled.
        const auto back = written.mode == 1
                              ? unpack_packbits(data)
                              : tl::expected<MatBytes, D4PacketError>(MatBytes(data.begin(), data.end()));
        ASSERT_TRUE(back);
        const std::size_t trailing = static_cast<std::size_t>(payload[2] << 8 | payload[3]) / 8;
        // Leading byte, data and trailing skip must add up to the page, so no byte is lost or
        // counted twice.
        EXPECT_EQ(1 + back->size() + trailing, page.size());
        EXPECT_TRUE(std::equal(back->begin(), back->end(), page.begin() + 1));
    }
}

std::vector<std::uint16_t> types_of(const MatRecordList& list) {
    std::vector<std::uint16_t> types;
    for (const auto& r : list.records) types.push_back(r.type);
    return types;
}

TEST(MatPassWriter, EmptyPlanesWriteOnlyTheFrame) {
    MatRecordList list;
    PlaneSet planes;
    // A row that is present but blank. It must count as no row at all: no line record, no raster
    // record and no effect on the first line.
    planes[0][5] = MatBytes(4, 0);
    std::array<std::uint64_t, 4> totals{};
    const auto written = pack_plane_rows(list, {1, 1, 0, 0, 0}, 1200, planes, 4, totals);
    EXPECT_EQ(types_of(list), (std::vector<std::uint16_t>{0x50, 0x0B, 0x51}));
    EXPECT_EQ(written.first_line, 0u);
    // A record is an 8-byte header and its payload, here 16, 8 and 16 bytes, which gives 64
    // together.
    EXPECT_EQ(written.size, 24u + 16 + 24);
    EXPECT_EQ(list.total_bytes, 64u);
    EXPECT_EQ(written.white_dots, 0u);
}

TEST(MatPassWriter, StoresRawWhenPackbitsSavesTooLittle) {
    MatRecordList list;
    PlaneSet planes;
    // The 100 bytes contain no run, so packing would add a header and save nothing. Their first
    // and last bytes are nonzero, so trimming stops exactly at them.
    MatBytes row(110, 0);
    const MatBytes d = distinct(100);
    std::copy(d.begin(), d.end(), row.begin() + 4);  // trimmed to bytes 4..103
    planes[0][9] = row;
    std::array<std::uint64_t, 4> totals{};
    const auto written = pack_plane_rows(list, {1, 1, 0, 0, 0}, 600, planes, 110, totals);
    // The pass opens with a mode record, and a second one appears only because this row needs the
    // other mode. Since a mode applies to the rows after it, it has to stand before the raster
    // record.
    EXPECT_EQ(types_of(list), (std::vector<std::uint16_t>{0x50, 0x0B, 0x56, 0x0B, 0x57, 0x51}));
    EXPECT_EQ(list.records[3].payload[0], 0);  // the switch to stored comes before the row
    const auto& raster = list.records[4].payload;
    EXPECT_EQ(raster[0] << 8 | raster[1], 32);     // leading skip 8 × 4
    EXPECT_EQ(raster[2] << 8 | raster[3], 8 * 6);  // trailing skip 8 × (110 − 104)
    EXPECT_EQ(MatBytes(raster.begin() + 4, raster.end()), d);
    std::uint64_t dots = 0;
    for (auto b : d) dots += static_cast<std::uint64_t>(std::popcount(b));
    // Totals count set bits, not bytes, and are the same whether the row is packed or stored.
    EXPECT_EQ(totals[0], dots);
    EXPECT_EQ(written.first_line, 9u);
    EXPECT_EQ(list.records[5].payload[3], 9);  // 0x51 carries the first line
}

// A pass of random sparse planes written, framed into a stream, walked and decoded back.
TEST(MatPassWriter, RoundTripsRandomPlanes) {
    // A fixed seed gives the same planes on each run, so a trial number in a failure is enough to
    // repeat it.
    std::mt19937 random(20261216);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const std::uint32_t row_bytes = 1 + random() % 300;
        PlaneSet planes;
        std::array<std::uint64_t, 5> expected_dots{};
        for (std::size_t c = 0; c < mat_channel_count; ++c) {
            if (random() % 4 == 0) continue;  // channel absent
            const int rows = static_cast<int>(random() % 12);
            for (int r = 0; r < rows; ++r) {
                // Lines stay below the page height of 2000 set further down. The same line can be
                // drawn twice, and the later row then replaces the earlier one.
                const std::uint32_t line = random() % 2000;
                MatBytes row(row_bytes, 0);
                const std::uint32_t from = random() % row_bytes;
                // The inked span may be empty, when to equals from, which leaves a blank row in
                // the plane.
                const std::uint32_t to = from + random() % (row_bytes - from + 1);
                const int style = static_cast<int>(random() % 3);
                for (std::uint32_t i = from; i < to; ++i) {
                    // Style 0 is noise with hardly any runs, style 1 keeps one value for 50 bytes
                    // at a time and gives long runs, and style 2 is mostly zeros with 0x81 in
                    // about one byte of five.
                    row[i] = style == 0   ? static_cast<std::uint8_t>(random())
                             : style == 1 ? static_cast<std::uint8_t>(0xF0 | (i / 50))
                                          : static_cast<std::uint8_t>(random() % 5 == 0 ? 0x81 : 0);
                }
                planes[c][line] = row;
            }
        }
        // Colour and white are drawn independently, so passes with both, with one and with neither
        // occur.
        const PassEntry pass{1, static_cast<std::uint8_t>(random() % 2),
                             static_cast<std::uint8_t>(random() % 2), 0, 0};
        for (std::size_t c = 0; c < mat_channel_count; ++c) {
            // Channels 0 to 3 go with the colour flag and channel 4 with the white one. The dots
            // are counted from the finished planes, not while drawing, because a repeated line
            // replaces its row.
            const bool chosen = c < 4 ? pass.carries_colour != 0 : pass.white_code != 0;
            if (!chosen) continue;
            for (const auto& [line, row] : planes[c])
                for (auto b : row) expected_dots[c] += static_cast<std::uint64_t>(std::popcount(b));
        }

        MatRecordList list;
        std::array<std::uint64_t, 4> totals{};
        const auto written = pack_plane_rows(list, pass, 600, planes, row_bytes, totals);
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(totals[c], expected_dots[c]);
        EXPECT_EQ(written.white_dots, expected_dots[4]);

        MatFixture f;
        // One dot per 1/600 in at 600 dpi, so the page is exactly as wide as the row: 300 bytes
        // are 2400 dots. A narrower page would make the tally below report width violations.
        f.page(static_cast<std::uint16_t>(row_bytes * 8), 2000);
        for (const auto& r : list.records) f.add(r.type, r.payload);
        const MatBytes bytes = f.bytes();
        EXPECT_EQ(written.size,
                  bytes.size() - mat_first_record_offset - 40 - 16);  // less the page record and footer
        const auto stream = parse_mat_stream(bytes);
        ASSERT_TRUE(stream) << display_d4_packet_error(stream.error());
        const auto rows = collect_raster_rows(stream->records);
        ASSERT_TRUE(rows) << display_d4_packet_error(rows.error());

        PlaneSet back;
        for (const auto& row : *rows) {
            MatBytes data(row.data.begin(), row.data.end());
            if (row.mode == 1) {
                auto unpacked = unpack_packbits(row.data);
                ASSERT_TRUE(unpacked);
                data = *unpacked;
            }
            ASSERT_EQ(row.leading_skip % 8, 0);
            // Skips and data must fill the row to the last dot. Together with the check on whole
            // bytes before it, this keeps the copy below inside the row.
            ASSERT_EQ(row.leading_skip + row.trailing_skip + 8 * data.size(), row_bytes * 8u);
            MatBytes full(row_bytes, 0);
            std::copy(data.begin(), data.end(), full.begin() + row.leading_skip / 8);
            back[row.channel][row.line] = full;
        }
        for (std::size_t c = 0; c < mat_channel_count; ++c) {
            const bool chosen = c < 4 ? pass.carries_colour != 0 : pass.white_code != 0;
            // Blank rows are never written, so they are dropped from the input before comparing.
            // For a channel that the pass does not print, the map stays empty and nothing may come
            // back.
            std::map<std::uint32_t, MatBytes> inked;
            if (chosen) {
                for (const auto& [line, row] : planes[c])
                    if (std::any_of(row.begin(), row.end(), [](auto b) { return b != 0; })) inked[line] = row;
            }
            EXPECT_EQ(back[c], inked) << "channel " << c;
        }

        // The decoder's dots agree with the popcount, and so does the self-check with the counters.
        const auto tally = tally_raster(stream->records);
        ASSERT_TRUE(tally);
        // Only the channels that the tally lists are compared here; the writer's own totals were
        // checked above for all five.
        for (const auto& [c, entry] : tally->channels) EXPECT_EQ(entry.dots, expected_dots[c]);
        EXPECT_EQ(tally->width_violations, 0u);
    }
}

}  // namespace
