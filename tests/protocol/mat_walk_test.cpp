// The GT-3 stream walk and the raster-row collection against hand-built streams, good and bad.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mat_fixture.h"
#include "protocol/mat.h"

namespace {

using namespace quorvex::protocol;
using quorvex::protocol::testing::MatFixture;

MatBytes named_job() {
    return MatFixture{}.add(0x22, {'A', 'B', 0}).bytes();
}  // footer at 0x99c

TEST(MatWalk, RefusesEachBrokenFrameWithItsText) {
    struct Case {
        const char* name;
        std::function<MatBytes()> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"one byte short of a preamble", [] { return MatBytes(2447, 0); },
         "buffer too short: need at least 2448 bytes, got 2447"},
        {"preamble and nothing else",
         [] {
             auto b = named_job();
             b.resize(2448);
             return b;
         },
         "malformed packet: no record marker at 0x990"},
        {"first record without its marker",
         [] {
             auto b = named_job();
             b[0x990] = 'X';
             return b;
         },
         "malformed packet: no record marker at 0x990"},
        {"non-zero byte in the zero block",
         [] {
             auto b = named_job();
             b[16] = 0x07;
             return b;
         },
         "malformed packet: expected 0x980 zero bytes before the preamble, found 0x07 at offset 0x10"},
        {"wrong magic is reported before the zero block",
         [] {
             auto b = named_job();
             b[16] = 0x07;
             std::fill(b.begin() + 0x980, b.begin() + 0x985, 0);
             return b;
         },
         "malformed packet: expected stream magic ESC |10@ at 0x980, found [00, 00, 00, 00, 00]"},
        {"footer of 10 bytes",
         [] {
             auto b = named_job();
             b.resize(b.size() - 6);
             return b;
         },
         "malformed packet: expected a 16-byte footer after the last record at 0x99c, found 10 bytes"},
        {"footer of 17 bytes",
         [] {
             auto b = named_job();
             b.push_back(0);
             return b;
         },
         "malformed packet: expected a 16-byte footer after the last record at 0x99c, found 17 bytes"},
        {"footer without its magic",
         [] {
             auto b = named_job();
             b[0x99c + 4] = 0x25;
             return b;
         },
         "malformed packet: expected closing magic ESC |10$ at 0x99c, found [1b, 7c, 31, 30, 25]"},
        {"footer timestamp one second later",
         [] {
             MatFixture f;
             f.footer_timestamp = f.timestamp + 1;
             return f.add(0x22, {'A', 0}).bytes();
         },
         "malformed packet: footer timestamp 1700000001 does not match preamble timestamp 1700000000"},
        {"record declaring 4 GiB",
         [] {
             auto b = named_job();
             std::fill(b.begin() + 0x994, b.begin() + 0x998, 0xFF);
             return b;
         },
         "malformed packet: record at 0x990 (type 0x0022) declares 4294967295 payload bytes but only 20 "
         "remain"},
        {"record running one byte past the end",
         [] {
             auto b = named_job();
             b[0x997] = 21;
             return b;
         },
         "malformed packet: record at 0x990 (type 0x0022) declares 21 payload bytes but only 20 remain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MatBytes bytes = c.bytes();
        const auto stream = parse_mat_stream(bytes);
        ASSERT_FALSE(stream);
        EXPECT_EQ(display_d4_packet_error(stream.error()), c.error);
    }
}

TEST(MatWalk, ReadsRecordsOnFourByteSteps) {
    MatFixture f;
    f.timestamp = f.footer_timestamp = 0x01020304;
    f.ink_mode = 0x12;
    f.pass_count = 3;
    f.add(0x2D, {1, 2, 3, 4, 5}).add(0x1234, {}).add(0x22, {'x', 0});
    const MatBytes bytes = f.bytes();
    const auto stream = parse_mat_stream(bytes);
    ASSERT_TRUE(stream) << display_d4_packet_error(stream.error());
    ASSERT_EQ(stream->records.size(), 3u);
    // 5 payload bytes and 3 of fill: the next record starts 16 bytes on.
    EXPECT_EQ(stream->records[0].offset, 0x990u);
    EXPECT_EQ(stream->records[1].offset, 0x9a0u);
    EXPECT_EQ(stream->records[2].offset, 0x9a8u);
    EXPECT_EQ(stream->records[1].type, 0x1234);  // any type id is accepted
    EXPECT_EQ(MatBytes(stream->records[0].payload.begin(), stream->records[0].payload.end()),
              (MatBytes{1, 2, 3, 4, 5}));
    // The payload is a view into the file bytes, not a copy.
    EXPECT_EQ(stream->records[0].payload.data(), bytes.data() + 0x998);
    EXPECT_EQ(stream->timestamp, 0x01020304u);
    EXPECT_EQ(stream->footer_timestamp, 0x01020304u);
    EXPECT_EQ(stream->ink_mode, 0x12);
    EXPECT_EQ(stream->pass_count, 3);
    EXPECT_EQ(stream->preamble_byte5, 0x0A);
    EXPECT_EQ(stream->preamble_bytes6_7, 0x5000);
    EXPECT_EQ(stream->trailer_size, 32u * 3 + 80);
}

TEST(MatRasterRows, RefusesRowsItCannotRead) {
    struct Case {
        const char* name;
        MatFixture fixture;
        std::string error;
    };
    const Case cases[] = {
        {"raster before any mode, and before any line", MatFixture{}.raster(0, 0, 0, {0xFF}).mode(1).line(0),
         "malformed packet: raster record at 0x990 precedes any compression mode record, so how to read its "
         "bytes is undefined"},
        {"raster before any line", MatFixture{}.mode(1).raster(0, 0, 0, {0xFF}),
         "malformed packet: raster record at 0x9a0 precedes any line index record"},
        {"line index of one byte", MatFixture{}.add(0x56, {0}),
         "buffer too short: need at least 2 bytes, got 1"},
        {"empty mode record", MatFixture{}.add(0x0B, {}), "buffer too short: need at least 1 bytes, got 0"},
        {"mode 2", MatFixture{}.mode(2),
         "malformed packet: compression mode 2 at 0x990 is neither stored (0) nor PackBits (1); this parser "
         "will not guess"},
        {"raster of 3 bytes", MatFixture{}.mode(0).line(1).add(0x63, {0, 0, 0}),
         "buffer too short: need at least 4 bytes, got 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MatBytes bytes = c.fixture.bytes();
        const auto stream = parse_mat_stream(bytes);
        ASSERT_TRUE(stream) << display_d4_packet_error(stream.error());
        const auto rows = collect_raster_rows(stream->records);
        ASSERT_FALSE(rows);
        EXPECT_EQ(display_d4_packet_error(rows.error()), c.error);
    }
}

TEST(MatRasterRows, LineAndModeCarryOverFromRecordToRecord) {
    const MatBytes bytes = MatFixture{}
                               .mode(0)
                               .line(7)
                               .raster(0, 8, 16, {0xAA, 0x01})
                               .add(0x2D, MatBytes(32, 0))  // passed over
                               .raster(4, 0, 0, {0x80})
                               .mode(1)
                               .line(300)
                               .raster(2, 0, 0, {0xFE, 0x0F})
                               .bytes();
    const auto stream = parse_mat_stream(bytes);
    ASSERT_TRUE(stream);
    const auto rows = collect_raster_rows(stream->records);
    ASSERT_TRUE(rows) << display_d4_packet_error(rows.error());
    ASSERT_EQ(rows->size(), 3u);
    const auto& a = (*rows)[0];
    EXPECT_EQ(a.line, 7);
    EXPECT_EQ(a.leading_skip, 8);
    EXPECT_EQ(a.trailing_skip, 16);
    EXPECT_EQ(a.channel, 0);
    EXPECT_EQ(a.mode, 0);
    EXPECT_EQ(MatBytes(a.data.begin(), a.data.end()), (MatBytes{0xAA, 0x01}));
    EXPECT_EQ((*rows)[1].line, 7);
    EXPECT_EQ((*rows)[1].channel, 4);
    EXPECT_EQ((*rows)[1].mode, 0);
    EXPECT_EQ((*rows)[2].line, 300);
    EXPECT_EQ((*rows)[2].channel, 2);
    EXPECT_EQ((*rows)[2].mode, 1);
}

}  // namespace
