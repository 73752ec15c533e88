// Inspecting an embroidery file from disk: the refusals of what is no stitch file (missing, a
// folder, a FIFO, empty, past the cap), the largest file accepted, and the command through the
// real quorvex-web process with one rich file's whole reply.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "craft/embroidery.h"
#include "testing/temp_dir.h"
#ifdef QUORVEX_WEB_BIN
#include "base/json.h"
#include "testing/web_process.h"
#endif

namespace quorvex::testing {
namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read as soon as the function returns. A file already there is replaced, which
    // the last loop of the web test relies on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A sparse file of `size` bytes whose first bytes are `start`.
void write_sparse(const std::filesystem::path& path, const std::string& start, std::uint64_t size) {
    write_file(path, start);
    // Lengthening a file with truncate fills it with zero bytes, so 64 MiB need not be written
    // out.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

std::string header(const std::string& fields) {
    // Pads with blanks to exactly 512 bytes, the length of a DST header. Longer fields would be
    // cut off.
    std::string h = fields;
    h.resize(512, ' ');
    return h;
}

std::string too_large(const std::string& path) {
    return "Invalid input: " + path +
           " is 67108865 bytes, past the 67108864-byte limit this app will read into memory for a stitch "
           "file. The limit is a responsiveness policy of this app, not a property of the format; nothing "
           "was read.";
}

// Each refusal of what is no stitch file, worded with the path it names.
std::vector<std::pair<std::string, std::string>> refusals(const TempDir& dir) {
    // Never created, so opening it fails with the system's own message. The folder further down
    // has the right extension, which must not be enough.
    const std::string missing = (dir / "missing.dst").string();
    const std::string folder = (dir / "x.dst").string();
    const std::string fifo = (dir / "pipe.dst").string();
    const std::string empty = (dir / "empty.dst").string();
    const std::string large = (dir / "large.dst").string();
    const std::string short_file = (dir / "short.dst").string();
    // Use a fresh TempDir for each call: a second mkfifo on the same path would fail.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes: opening it would block
    write_file(empty, "");
    // One byte past the cap of 67108864. The header is good, so size is the only reason for the
    // refusal.
    write_sparse(large, header("ST:1"), 67'108'865);
    // One byte short of a header.
    write_file(short_file, std::string(511, 'S'));
    return {
        {missing, "Invalid input: Cannot read " + missing + ": No such file or directory (os error 2)"},
        {folder, "Invalid input: " + folder + " is not a file, so there is no stitch file to read."},
        {fifo, "Invalid input: " + fifo + " is not a file, so there is no stitch file to read."},
        {empty, "Invalid input: " + empty + " is empty — there are no stitches in it."},
        {large, too_large(large)},
        {short_file,
         "Invalid input: a DST begins with a 512-byte header; this file is 511 bytes, so there is no header "
         "to read. Nothing was parsed."},
    };
}

TEST(StitchFile, WhatIsNoStitchFileIsRefused) {
    TempDir dir;
    for (const auto& [path, error] : refusals(dir)) {
        const auto report = craft::inspect_dst_file(path);
        // Stops here on a success, because the next line takes the error.
        ASSERT_FALSE(report) << path;
        EXPECT_EQ(report.error().message(), error);
    }
}

TEST(StitchFile, TheLargestFileIsReadWhole) {
    TempDir dir;
    const auto path = dir / "largest.dst";
    // Without the header 67108352 bytes remain. They make 22369450 whole records of 3 bytes with 2
    // bytes over. The header claims just that number.
    write_sparse(path, header("ST:22369450"), 67'108'864);
    const auto report = craft::inspect_dst_file(path.string());
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->file_bytes, 67'108'864u);
    // Zero bytes are malformed records: every one counted, none moving.
    EXPECT_EQ(report->decoded.invalid_records, 22'369'450u);
    // The claim equals the number of records present, even though none of them is valid, so there
    // is nothing to disagree about.
    EXPECT_FALSE(report->disagreement);
    // No record moves the needle, so no size is measured and none is given as zero.
    EXPECT_FALSE(report->decoded.measured_size);
    EXPECT_EQ(report->caveats.size(), 5u);  // two left over, malformed records, no end
}

#ifdef QUORVEX_WEB_BIN
// The temporary folders' paths need no escaping in JSON.
std::string path_body(const std::string& path) {
    return R"({"filePath":")" + path + R"("})";
}

TEST(StitchFileWeb, TheCommandReportsAndRefuses) {
    // The process gets its own data folder, apart from the one that holds the stitch files.
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    TempDir dir;
    const std::string path = (dir / "rose.dst").string();
    // A stitch to (30, 40), a jump that stays (a trim), a colour change 50 down, a stitch 10 left,
    // the end and one loose byte.
    write_file(path, header("LA: Rose \rST:7\rCO:1\r+X:30\r-X:0\r+Y:40\r-Y:-10") +
                         std::string{"\xA0\xA5\x03\x00\x00\x83\x80\xA0\xD3\x0A\x00\x03\x00\x00\xF3\x07", 16});
    // The header's units are tenths of a millimetre. The stitch to (30, 40) is 50 units long and
    // the last one 10, which gives 5.0 and 1.0 mm and a sewn path of 6.0; the move of the colour
    // change is not counted. The colour change already belongs to block 1, so each block has one
    // stitch. The file has 512 + 16 = 528 bytes: five records and one byte over, against 7
    // claimed. "-Y:-10" is read without its sign.
    const std::string expected =
        R"({"filePath":")" + path +
        R"(","fileName":"rose.dst","fileBytes":528,"format":"DST","label":"Rose",)"
        R"("claimedStitches":7,"claimedColourChanges":1,"colourNote":"1 colour change(s). WHICH colours is not in )"
        R"(this file — a DST records that a change happens and never what thread to put on. They have to come from )"
        R"(the design's own documentation or from whoever digitised it.",)"
        R"("claimedSize":{"widthMm":3.0,"heightMm":5.0,"plusXMm":3.0,"minusXMm":0.0,"plusYMm":4.0,"minusYMm":1.0},)"
        R"("decoded":{"points":[{"xMm":3.0,"yMm":4.0,"command":"STITCH","colourBlock":0},)"
        R"({"xMm":3.0,"yMm":4.0,"command":"JUMP","colourBlock":0},)"
        R"({"xMm":3.0,"yMm":-1.0,"command":"COLOUR_CHANGE","colourBlock":1},)"
        R"({"xMm":2.0,"yMm":-1.0,"command":"STITCH","colourBlock":1}],)"
        R"("measuredStitches":2,"jumps":1,"longJumps":0,"measuredColourChanges":1,"invalidRecords":0,)"
        R"("hasEndCommand":true,)"
        R"("measuredSize":{"widthMm":3.0,"heightMm":5.0,"plusXMm":3.0,"minusXMm":0.0,"plusYMm":4.0,"minusYMm":1.0},)"
        R"("previewSampleEvery":1,"blockStitchCounts":[1,1],"sewnPathMm":6.0,"jumpPathMm":0.0,)"
        R"("longestStitchMm":5.0,"trimCandidates":1},)"
        R"("disagreement":{"claimed":7,"recordsPresent":5,"note":"The header claims 7 stitches; the file holds 5 )"
        R"(three-byte records after the header. A difference is normal — the run ends with control records and )"
        R"(writers differ on whether those count — so this is reported rather than judged. It becomes worth )"
        R"(investigating when the gap is large."},)"
        R"("caveats":["Header values remain claimed values from the software that wrote the file. Measured values )"
        R"(are calculated separately from decoded stitch records.","A DST does not store thread colours. The )"
        R"(colour-change COUNT is in the file; which colours they are is not, and nothing here will supply them.",)"
        R"("1 byte(s) after the header do not divide into whole 3-byte records, so the file is truncated or is not )"
        R"(what it claims to be."]})";
    // Checks the long literal above first, so a slip in it is not mistaken for a wrong reply.
    ASSERT_TRUE(json::parse(expected));
    // The text itself: the keys in their order, the numbers in the writer's form.
    const HttpReply reply = web.ipc("inspect_stitch_file", path_body(path));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, expected);

    // The same cases as in the direct test. The command must pass each message on unchanged.
    for (const auto& [file, error] : refusals(dir)) {
        EXPECT_EQ(web.refused("inspect_stitch_file", path_body(file)), error);
    }
    const std::string lower = (dir / "lower.dst").string();
    // Field names count only in capitals, so this header has none at all.
    write_file(lower, header("la:rose\rst:12"));
    EXPECT_EQ(web.refused("inspect_stitch_file", path_body(lower)),
              "Invalid input: the first 512 bytes carry no DST header field (no `XX:` record). This is not a "
              "Tajima DST, or it is damaged.");
    // The count must be plain digits: a thousands separator, a fraction, an exponent or a sign
    // alone is refused, and "1,000" is not cut down to 1.
    for (const std::string st : {"1,000", "1.5", "1e3", "+", "-"}) {
        write_file(lower, header("ST:" + st));
        EXPECT_EQ(
            web.refused("inspect_stitch_file", path_body(lower)),
            "Invalid input: the header has no readable `ST:` stitch count. That field is what an embroidery "
            "quote is calculated from, so this file cannot be costed and no figure is offered in its place.")
            << st;
    }
}
#endif

}  // namespace
}  // namespace quorvex::testing
