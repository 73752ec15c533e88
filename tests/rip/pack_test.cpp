/*
 * Write small payload files and read them back, then check that the writer and the reader refuse
 * bad input with exact messages. A payload is one JSON header line followed by a zlib stream of
 * one-bit rows, each row holding its bytes for every channel in turn. Valid files come from the
 * writer itself and are also inflated by a Python tool, so that an error shared by writer and
 * reader would still show. Faulty files for the reader are put together by hand from a header line
 * and a stream.
 */
#include "rip/pack.h"

#include <cstdio>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/digest.h"
#include "base/json.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

namespace fs = std::filesystem;

// Planes of a small raster, random dots with the bits past the row end cleared.
std::vector<std::vector<std::uint8_t>> random_planes(std::uint32_t w, std::uint32_t h, std::size_t channels) {
    // Seeding from the size gives the same dots on each run, so a failure can be repeated.
    std::mt19937 rng(w * 31 + h);
    const std::size_t rb = (w + 7) / 8;
    std::vector<std::vector<std::uint8_t>> planes(channels, std::vector<std::uint8_t>(rb * h));
    for (auto& plane : planes) {
        for (std::size_t r = 0; r < h; ++r) {
            for (std::size_t b = 0; b < rb; ++b) plane[r * rb + b] = static_cast<std::uint8_t>(rng());
            // For 9 px the last byte is masked with 0x80, for 203 px with 0xE0. The test on w % 8
            // matters: at a full byte the shift would be 8 and the mask would clear real dots.
            if (w % 8) plane[r * rb + rb - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
        }
    }
    return planes;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void write_payload(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<InkRole>& roles,
                   const std::vector<std::vector<std::uint8_t>>& planes) {
    auto writer = open_payload_writer(path, w, h, roles, 720);
    ASSERT_TRUE(writer) << writer.error().message();
    const std::size_t rb = (w + 7) / 8;
    for (std::uint32_t r = 0; r < h; ++r) {
        std::vector<std::span<const std::uint8_t>> row;
        // The spans only point into the planes; row r starts at byte r * rb of its plane.
        for (const auto& plane : planes) row.emplace_back(plane.data() + r * rb, rb);
        ASSERT_TRUE(write_payload_row(*writer, row));
    }
    ASSERT_TRUE(finish_payload(std::move(*writer)));
}

TEST(Payload, RoundTripsAndInflatesWithPythonZlib) {
    quorvex::testing::TempDir dir;
    const std::vector<InkRole> roles{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black,
                                     InkRole::White};
    // One dot, exactly one byte, one dot into a second byte, and 25 full bytes plus three dots.
    for (std::uint32_t w : {1u, 8u, 9u, 203u}) {
        SCOPED_TRACE(w);
        const std::uint32_t h = 17;
        const auto planes = random_planes(w, h, roles.size());
        const fs::path path = dir / ("p" + std::to_string(w) + ".vrax");
        write_payload(path, w, h, roles, planes);

        const auto bytes = testing::read_file(path);
        const std::string expected_line =
            R"({"formatVersion":1,"widthPx":)" + std::to_string(w) +
            R"(,"heightPx":17,"dpi":720.0,"channels":["CYAN","MAGENTA","YELLOW","BLACK","WHITE"]})";
        // Guards the range below, which reads the header line and the line feed after it.
        ASSERT_GT(bytes.size(), expected_line.size());
        EXPECT_EQ(
            std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected_line.size() + 1)),
            expected_line + "\n");

        auto read = read_rip_payload(path);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->planes, planes);
        EXPECT_EQ(read->header.channels, roles);

        // Row-major interleaving, checked by an independent inflater.
        const std::size_t rb = (w + 7) / 8;
        // The body as it should lie in the stream: row 0 of the five planes in channel order, then
        // row 1, and so on. Equal digests therefore prove the order of the bytes as well as their
        // values.
        std::vector<std::uint8_t> body;
        for (std::uint32_t r = 0; r < h; ++r) {
            for (const auto& plane : planes)
                body.insert(body.end(), plane.begin() + r * rb, plane.begin() + (r + 1) * rb);
        }
        const std::string source = quorvex::testing::source_dir().string();
        const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3 " : "python3 ";
        auto report = json::parse(testing::run_command(python + std::string(source) +
                                                       "/tests/tools/payload_inflate.py " + path.string()));
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ((*report)["size"], body.size());
        EXPECT_EQ((*report)["sha256"], sha256_hex(body));
        EXPECT_EQ((*report)["complete"], true);
        EXPECT_EQ((*report)["unused"], 0);
        EXPECT_EQ((*report)["header"]["widthPx"], w);
    }
}

TEST(Payload, WriterRefusals) {
    quorvex::testing::TempDir dir;
    const fs::path path = dir / "w.vrax";
    const std::string name = path.string();
    struct Open {
        std::uint32_t w, h;
        std::size_t channels;
        double dpi;
        std::string message;
    };
    // 200001 is one past the widest raster taken; 200000 passes that check and fails on size
    // instead: 25000 bytes × 200000 rows × 3 channels is 15000000000.
    const Open opens[] = {
        {200001, 1, 1, 720,
         "Payload " + name + " has an implausible header (200001×1 px, 720 dpi, 1 channels)"},
        {1, 1, 17, 720, "Payload " + name + " has an implausible header (1×1 px, 720 dpi, 17 channels)"},
        {1, 1, 1, 0, "Payload " + name + " has an implausible header (1×1 px, 0 dpi, 1 channels)"},
        // Within the plausible sizes but past what a reader accepts: refused before anything is written.
        {200000, 200000, 3, 1440,
         "Payload " + name + " would decompress to 15000000000 bytes, above the 2147483648 limit"},
    };
    for (const Open& o : opens) {
        SCOPED_TRACE(o.message);
        auto w = open_payload_writer(path, o.w, o.h, std::vector<InkRole>(o.channels, InkRole::Black), o.dpi);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().payload(), o.message);
        // All the cases share one path, so a file left by any refusal would show here.
        EXPECT_FALSE(fs::exists(path));
    }
    auto ok = open_payload_writer(path, 200000, 40000, {InkRole::Black, InkRole::White}, 1440);
    EXPECT_TRUE(ok) << "40000 rows × 2 × 25000 bytes is within the limit";

    // Rows of 9 px take two bytes, which makes the vector "two" a valid plane and "one" a byte too
    // short.
    auto w = open_payload_writer(path, 9, 1, {InkRole::Black, InkRole::White}, 720);
    ASSERT_TRUE(w);
    const std::vector<std::uint8_t> two(2), one(1);
    std::vector<std::span<const std::uint8_t>> short_row{two};
    EXPECT_EQ(write_payload_row(*w, short_row).error().payload(),
              "Payload " + name + ": row has 1 channel planes, header declares 2");
    std::vector<std::span<const std::uint8_t>> bad_plane{two, one};
    EXPECT_EQ(write_payload_row(*w, bad_plane).error().payload(),
              "Payload " + name + ": channel 1 row is 1 bytes, expected 2");
    // The two refused rows were not counted: this one is still accepted as row 0, and with a
    // height of 1 the next is refused as row 1.
    std::vector<std::span<const std::uint8_t>> good{two, two};
    EXPECT_TRUE(write_payload_row(*w, good));
    EXPECT_EQ(write_payload_row(*w, good).error().payload(),
              "Payload " + name + ": attempted to write row 1 but height is 1");
    // Finishing checks the count of rows, so a file cut short by its producer is reported and not
    // passed off as complete.
    auto early = open_payload_writer(dir / "e.vrax", 9, 3, {InkRole::Black}, 720);
    EXPECT_EQ(finish_payload(std::move(*early)).error().payload(),
              "Payload " + (dir / "e.vrax").string() + ": wrote 0 of 3 declared rows");
}

// Compresses a body in one go, apart from the writer under test. compressBound gives the
// worst-case size; compress2 then puts the real length into size, and the buffer is cut to it.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& body) {
    uLongf size = compressBound(body.size());
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, body.data(), body.size(), 6);
    out.resize(size);
    return out;
}

// Joins a header line, its line feed and a stream without checking them, so the cases can be
// malformed at will.
std::vector<std::uint8_t> file_of(const std::string& line, const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> out(line.begin(), line.end());
    out.push_back('\n');
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

TEST(Payload, ReaderRefusals) {
    const std::string good =
        R"({"formatVersion":1,"widthPx":9,"heightPx":2,"dpi":720.0,"channels":["BLACK"]})";
    // Two rows of 9 px in one channel: 2 × 2 bytes.
    const std::vector<std::uint8_t> rows(4, 0xC0);
    auto bad_checksum = deflated(rows);
    // A zlib stream ends with its checksum, so flipping a bit of the last byte leaves the rows
    // readable and the error appears only after them.
    bad_checksum.back() ^= 1;
    // Pads the header with spaces after the closing brace to 65535 bytes; the line feed added by
    // file_of makes it 65536, the longest line accepted.
    std::string long_line(65535, ' ');
    long_line.replace(0, good.size(), good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;  // "" = accepted
    };
    // Streams of 2 and 6 bytes stand for one row and three rows against the two declared. Cases
    // refused on the header alone carry an empty stream, so reading any row first would give a
    // different message.
    const Case cases[] = {
        {"good", file_of(good, deflated(rows)), ""},
        {"extra key", file_of(R"({"note":"x",)" + good.substr(1), deflated(rows)), ""},
        {"line of exactly 65536 bytes", file_of(long_line, deflated(rows)), ""},
        {"line one byte longer", file_of(long_line + " ", deflated(rows)),
         "Payload P header line is missing or oversized"},
        {"no line feed", std::vector<std::uint8_t>(good.begin(), good.end()),
         "Payload P header line is missing or oversized"},
        {"empty", {}, "Payload P header line is missing or oversized"},
        {"missing dpi",
         file_of(R"({"formatVersion":1,"widthPx":9,"heightPx":2,"channels":["BLACK"]})", deflated(rows)),
         "Payload P has a corrupt header: missing field `dpi`"},
        {"not UTF-8", file_of("{\"a\":\"\xff\"}", deflated(rows)),
         "Payload P has a corrupt header: stream did not contain valid UTF-8"},
        {"version 2 before any size check",
         file_of(R"({"formatVersion":2,"widthPx":0,"heightPx":2,"dpi":720.0,"channels":[]})", {}),
         "Payload P has format version 2 (this build reads 1)"},
        {"17 channels",
         file_of(
             R"({"formatVersion":1,"widthPx":9,"heightPx":2,"dpi":1,"channels":["BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK","BLACK"]})",
             {}),
         "Payload P has an implausible header (9×2 px, 1 dpi, 17 channels)"},
        {"over 2 GiB",
         file_of(
             R"({"formatVersion":1,"widthPx":200000,"heightPx":200000,"dpi":1,"channels":["BLACK","BLACK","BLACK"]})",
             {}),
         "Payload P would decompress to 15000000000 bytes, above the 2147483648 limit"},
        {"ends after the header", file_of(good, {}),
         "Payload P is truncated or corrupt at row 0: unexpected end of file"},
        {"one row short", file_of(good, deflated({0xC0, 0xC0})),
         "Payload P is truncated or corrupt at row 1: unexpected end of file"},
        {"one row more", file_of(good, deflated(std::vector<std::uint8_t>(6, 0xC0))),
         "Payload P has trailing data after the declared rows"},
        {"bad checksum", file_of(good, bad_checksum),
         "Payload P is corrupt after the declared rows: incorrect data check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_rip_payload_bytes("P", c.bytes);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->planes.at(0), rows);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().payload(), c.message);
        }
    }
    // Index 8 is the "version 2" case; a case added above it moves the index.
    auto unsupported = read_rip_payload_bytes("P", cases[8].bytes);
    EXPECT_EQ(unsupported.error().kind(), AppError::Kind::Unsupported);
}

}  // namespace
}  // namespace quorvex::rip
