// GT-3 job files through the real quorvex-web: inspection and coverage preview of written files,
// refusals of what is not a job file, the size limit, and the transport-log entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../protocol/mat_fixture.h"
#include "base/base64.h"
#include "base/json.h"
#include "image/decode.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing::mat_job_tests {
namespace {
namespace fs = std::filesystem;
using protocol::MatBytes;
using protocol::testing::MatFixture;

// Writes job files to a temporary directory, has quorvex-web inspect and preview them by path, and
// checks the report, the decoded preview pixels, the refusals and the log. This helper lets the
// JSON writer quote the path, so special characters in it stay valid. Jobs come from MatFixture or
// are raw bytes, and previews come back as PNG data URIs that are decoded to RGBA before single
// pixels are compared. Log checks take the log's length before the commands and then read only the
// entries added after it.
std::string path_arg(const fs::path& path) {
    return R"({"filePath":)" + json::write(json::Value(path.string())) + "}";
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// process is asked to read the file.
void write(const fs::path& path, const MatBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes with no data written (sparse).
void sparse(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_GE(fd, 0);
    // Growing an empty file this way leaves a hole that reads as zeros, so a file of half a
    // gigabyte takes almost no disk space where the file system supports holes.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Entries are picked by position and then by operation, keeping their order. This relies on the
// log only growing at its end between the two readings; if nothing was added, the result is empty.
std::vector<std::string> results_since(const WebProcess& web, std::size_t before,
                                       const std::string& operation) {
    const json::Value all = web.ok("list_transport_log", "{}");
    std::vector<std::string> out;
    for (std::size_t i = before; i < all.size(); ++i)
        if (all[i]["operation"] == operation) out.push_back(all[i]["result"].get<std::string>());
    return out;
}
// The length before a command is also the index of the first entry that command adds.
std::size_t log_size(const WebProcess& web) {
    return web.ok("list_transport_log", "{}").size();
}

// A 300 × 300-dot page using white: W dots 0..7 of line 0, K dots 0..7 of line 1.
MatBytes white_job() {
    // Each raster holds one byte, 0xFF, for eight dots; with the 292 in the third argument they
    // fill the 300-dot line. The first argument picks the channel, 4 for W and 0 for K, and the
    // counters state 8 dots for channel 4.
    MatFixture f;
    f.ink_mode = 0x12;
    f.page(300, 300).pass_start(600).add(0x22, {'t', 'e', 'e', 0}).mode(0);
    f.line(0).raster(4, 0, 292, {0xFF}).line(1).raster(0, 0, 292, {0xFF});
    f.counters({{4, 8}});
    return f.bytes();
}

// RGBA pixels of the preview's PNG.
std::vector<std::uint8_t> pixels(const json::Value& preview) {
    const std::string uri = preview["pngDataUri"].get<std::string>();
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(uri.substr(0, prefix.size()), prefix);
    const auto png = base64_decode_minisign(uri.substr(prefix.size()));
    // ASSERT cannot be used in a function that returns a value, so each step is checked with
    // EXPECT and followed by an early return. The empty result then fails the caller's size
    // assertion before any pixel is indexed.
    EXPECT_TRUE(png);
    if (!png) return {};
    const auto image = image::decode_sniffed_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    EXPECT_TRUE(image);
    if (!image) return {};
    EXPECT_EQ(image->channels(), 3);  // RGB without alpha
    EXPECT_EQ(image->width(), preview["width"].get<std::uint32_t>());
    return image::to_rgba8(*image);
}

// Pixels lie row by row, four bytes each, and alpha is dropped. For width 300, dot (7, 1) starts
// at 4 * (1 * 300 + 7) = 1228. Nothing is bounds-checked here, so callers assert the buffer size
// first.
std::array<int, 3> at(const std::vector<std::uint8_t>& rgba, std::size_t width, std::size_t x,
                      std::size_t y) {
    const std::size_t i = 4 * (y * width + x);
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

TEST(MatJobsWeb, InspectsAndPreviewsAWrittenJob) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const fs::path job = data / "tee.mat";
    write(job, white_job());
    const std::size_t before = log_size(web);

    const json::Value report = web.ok("inspect_mat_job", path_arg(job));
    EXPECT_EQ(report["fileName"], "tee.mat");
    EXPECT_EQ(report["fileBytes"], fs::file_size(job));
    EXPECT_EQ(report["jobName"], "tee");
    EXPECT_EQ(report["inkMode"], "WhiteColor");
    EXPECT_EQ(report["devicePageWidth"], 300);
    EXPECT_EQ(report["selfCheckPassed"], true);
    EXPECT_EQ(report["totalRecords"], 9);
    ASSERT_EQ(report["channels"].size(), 2u);
    EXPECT_EQ(report["channels"][0]["code"], "K");  // equal dots: channel order
    EXPECT_EQ(report["channels"][1]["code"], "W");
    EXPECT_EQ(report["caveats"].size(), 3u);

    const json::Value preview = web.ok("render_mat_preview", path_arg(job));
    EXPECT_EQ(preview["width"], 300);
    EXPECT_EQ(preview["height"], 300);
    EXPECT_EQ(preview["channels"], json::Value::parse(R"(["K","W"])"));
    EXPECT_EQ(preview["background"], "dark");
    EXPECT_EQ(preview["note"],
              "Pixel values are MEASURED dot coverage decoded from the job. Drawn on a dark ground so white "
              "ink is visible — that is a viewing choice, not the garment colour. Colours are an "
              "uncalibrated approximation and must not be used to judge colour accuracy.");
    const auto rgba = pixels(preview);
    ASSERT_EQ(rgba.size(), 300u * 300 * 4);
    // The three samples sit at edges: (0, 0) is the first white dot, (8, 0) is the first dot past
    // the eight and shows the dark ground, and (7, 1) is the last K dot on the next line.
    EXPECT_EQ(at(rgba, 300, 0, 0), (std::array<int, 3>{255, 255, 255}));  // full white
    EXPECT_EQ(at(rgba, 300, 8, 0), (std::array<int, 3>{58, 58, 62}));     // no ink
    EXPECT_EQ(at(rgba, 300, 7, 1), (std::array<int, 3>{0, 0, 0}));        // full K

    // Comparing whole vectors also proves that each command added exactly one entry. The 9 records
    // match totalRecords in the report.
    EXPECT_EQ(results_since(web, before, "mat_job_inspect"),
              std::vector<std::string>{"OK: 9 records, self-check passed"});
    EXPECT_EQ(results_since(web, before, "mat_job_preview"),
              std::vector<std::string>{"OK: 300x300, 2 channel(s)"});
}

TEST(MatJobsWeb, PreviewsColourOnWhite) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const fs::path job = data / "c.mat";
    MatFixture f;
    f.page(16, 2).pass_start(600).mode(1).line(1).raster(2, 0, 0, {0xFE, 0xFF});  // 16 × 2 page: C on line 1
    write(job, f.bytes());
    const json::Value preview = web.ok("render_mat_preview", path_arg(job));
    EXPECT_EQ(preview["width"], 16);
    EXPECT_EQ(preview["height"], 2);
    EXPECT_EQ(preview["background"], "white");
    EXPECT_EQ(preview["channels"], json::Value::parse(R"(["C"])"));
    const auto rgba = pixels(preview);
    ASSERT_EQ(rgba.size(), 16u * 2 * 4);
    EXPECT_EQ(at(rgba, 16, 3, 1), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(at(rgba, 16, 3, 0), (std::array<int, 3>{255, 255, 255}));
}

TEST(MatJobsWeb, RefusalsAndTheirLogEntries) {
    TempDir data;
    WebProcess web(QUORVEX_WEB_BIN, data.path());
    ASSERT_TRUE(web.started());
    const fs::path missing = data / "none.mat";
    const fs::path folder = data / "folder";
    fs::create_directories(folder);
    const fs::path garbage = data / "garbage.mat";
    // At 4000 bytes the file reaches past offset 0x980, which is 2432, so the decoder gets as far
    // as the stream magic and finds zeros there.
    write(garbage, MatBytes(4000, 0));
    const fs::path no_width = data / "nowidth.mat";
    // This job starts correctly but never states its page width. Only the preview is expected to
    // refuse it, so its inspection text in the table stays empty.
    write(no_width,
          MatFixture{}.add(0x04, {1, 0, 0, 16, 0, 16}).add(0x50, MatBytes(8, 0)).pass_start(600).bytes());
    // The two sizes straddle the limit of 536870912 bytes (512 MiB): one byte over is refused for
    // its size, while the exact limit must be let through to the decoder.
    const fs::path over = data / "over.mat";
    sparse(over, 536'870'913);
    const fs::path limit = data / "limit.mat";
    sparse(limit, 536'870'912);
    // A FIFO with no writer: refused from what it is, never waited on.
    const fs::path pipe = data / "pipe.mat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::size_t before = log_size(web);

    const std::string not_mat =
        "This does not parse as a Brother MAT job file: malformed packet: expected stream magic ESC |10@ at "
        "0x980, found [00, 00, 00, 00, 00]";
    // An empty inspect text means the inspection is not tried for that file; the preview is tried
    // for every case. The pointers refer to paths local to the test, which outlive the table.
    struct Case {
        const fs::path* path;
        std::string inspect, preview;
    };
    // The two commands word some refusals differently: a folder is "Not a file" to the inspection
    // but a read error to the preview, and only the inspection adds the hint about the zero block.
    const Case cases[] = {
        {&missing, "Cannot read " + missing.string() + ": No such file or directory",
         "Cannot read " + missing.string() + ": No such file or directory"},
        {&folder, "Not a file: " + folder.string(), "Cannot read " + folder.string() + ": Is a directory"},
        {&garbage, not_mat + ". MAT streams begin with a 2432-byte zero block followed by ESC |10@.",
         not_mat},
        {&no_width, "", "Job does not state its page width"},
        {&over, "File is 536870913 bytes, larger than the 536870912-byte limit for job inspection.",
         "File is 536870913 bytes, larger than the 536870912-byte limit."},
        // Exactly at the limit: read, then refused as not a MAT file.
        {&limit, not_mat + ". MAT streams begin with a 2432-byte zero block followed by ESC |10@.", not_mat},
        {&pipe, "Not a file: " + pipe.string(), "Not a file: " + pipe.string()},
    };
    // Filled in the order of the calls, because the log is compared as an ordered list. Seven
    // cases give six entries, as the job without a page width is not inspected.
    std::vector<std::string> expected_log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path->string());
        if (!c.inspect.empty()) {
            EXPECT_EQ(web.refused("inspect_mat_job", path_arg(*c.path)), "Invalid input: " + c.inspect);
            // Reading errors are logged as they are; a decoding error with its display text.
            const bool decoding = c.inspect.starts_with("This does not");
            // The folder is logged as "ERROR: Not a file: ...", but the garbage file as "ERROR:
            // Invalid input: This does not parse ...", although both replies begin with "Invalid
            // input: ".
            expected_log.push_back("ERROR: " + std::string(decoding ? "Invalid input: " : "") + c.inspect);
        }
        EXPECT_EQ(web.refused("render_mat_preview", path_arg(*c.path)), "Invalid input: " + c.preview);
    }
    EXPECT_EQ(results_since(web, before, "mat_job_inspect"), expected_log);
    EXPECT_TRUE(results_since(web, before, "mat_job_preview").empty());  // only successes are logged
}

}  // namespace
}  // namespace quorvex::testing::mat_job_tests
