// The candidate stream files on a real folder and a real shop database: a file is replaced
// whole or not at all, a failed build leaves its line in the text log, and the bar's plane is
// the one the channel table draws.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/open.h"
#include "native_print/atomic_file.h"
#include "native_print/service.h"
#include "native_print/streams.h"
#include "protocol/decode.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::native_print {
namespace {
namespace fs = std::filesystem;
using quorvex::testing::TempDir;

// Binary mode keeps bytes such as 0x0D unchanged. A file that cannot be opened reads as an empty
// string, so the comparison in the test fails instead of throwing.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the direct children only, not what lies inside subfolders. A temporary file left beside
// the target therefore raises the count by one.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CandidateFiles, AFileIsReplacedWholeOrLeftAlone) {
    TempDir dir;
    const fs::path target = dir / "stream.prn";
    // The old content is far longer than the three new bytes, so a write in place without
    // truncation would leave a visible tail of 'o'.
    const std::string old_content(5000, 'o');
    std::ofstream(target, std::ios::binary) << old_content;
    ::chmod(target.c_str(), 0640);
    const std::uint8_t bytes[] = {0x1B, 0x40, 0x0D};
    ASSERT_TRUE(write_file_replacing(target, bytes));
    EXPECT_EQ(bytes_of(target), "\x1B\x40\x0D");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permission, set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A target that cannot be replaced (a folder): nothing changes and no temporary file stays.
    fs::create_directories(dir / "folder.prn" / "inside");
    auto refused = write_file_replacing(dir / "folder.prn", bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::Io);
    EXPECT_TRUE(fs::is_directory(dir / "folder.prn" / "inside"));
    // The two entries are stream.prn and folder.prn; the folder named inside is one level down and
    // is not counted.
    EXPECT_EQ(entries_in(dir.path()), 2u);

    auto missing = write_file_replacing(dir / "none" / "x.prn", bytes);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory (os error 2)");
}

TEST(CandidateFiles, AFailedBuildIsLoggedInBothLogs) {
    TempDir dir;
    auto conn = db::open_database(dir / "quorvex.db");
    ASSERT_TRUE(conn) << conn.error().message();
    state::AppCtx ctx(dir.path(), std::move(*conn));
    const NativePrintService service(ctx.db, ctx.transport_log, ctx.printers, ctx.activity_log,
                                     platform::DataLayout(dir.path()), discovery::CupsSettings{});
    // The parent folder does not exist, so the build fails when the stream is written, not because
    // of the channel chosen.
    const fs::path missing = dir / "none" / "bar.prn";
    auto built =
        service.build_candidate_stream(candidate_kind::ChannelTestPattern{Escp2Channel::Cyan}, missing);
    ASSERT_FALSE(built);
    const auto lines = ctx.activity_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string tail =
        "build_candidate_stream CHANNEL_TEST_PATTERN Cyan: I/O error: No such file or directory (os error 2)";
    // Only the end of the line is compared, whatever stands before it. A line shorter than the
    // tail makes the subtraction wrap, and substr then throws, which also fails the test.
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
    const auto log = ctx.transport_log.entries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].operation, "candidate_stream_build CHANNEL_TEST_PATTERN Cyan -> " + missing.string());
    EXPECT_EQ(log[0].command_class, CommandClass::ReadOnly);

    auto fine = service.build_candidate_stream(candidate_kind::HeadClean{}, (dir / "clean.prn").string());
    ASSERT_TRUE(fine) << fine.error().message();
    // The one line counted here is still the one from the failed build above.
    EXPECT_EQ(ctx.activity_log.lines().size(), 1u) << "a build that succeeds leaves no text-log line";
}

TEST(CandidateFiles, TestBarsSitWhereTheTableSaysAndNeverOverlap) {
    std::vector<std::pair<int, int>> spans;
    for (Escp2Channel channel : protocol::all_escp2_channels) {
        SCOPED_TRACE(protocol::channel_display_name(channel));
        const protocol::Bytes plane = test_bar_plane(channel);
        // A row of 1134 dots needs 142 bytes (141.75 rounded up), and 142 rows of 142 bytes make
        // 20164.
        ASSERT_EQ(plane.size(), 20164u);
        int first = -1, last = -1;
        for (int x = 0; x < 1134; ++x) {
            // The leftmost dot is the highest bit. Dot 71, for example, is byte 8 with mask 0x80
            // >> 7 = 0x01.
            if (plane[x / 8] & (0x80 >> (x % 8))) {
                if (first < 0) first = x;
                last = x;
            }
        }
        EXPECT_EQ(last - first + 1, 142);
        // The scan above reads row 0 only. Requiring the other 141 rows to equal it extends the
        // measured span to the whole plane.
        for (std::size_t r = 1; r < 142; ++r) {
            EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + 142, plane.begin() + r * 142));
        }
        spans.emplace_back(first, last);
        auto bar = compose_test_bar(channel);
        ASSERT_TRUE(bar) << bar.error().message();
        EXPECT_EQ(protocol::decode_escp2_stream(*bar), std::nullopt);
        EXPECT_EQ(std::count(bar->begin(), bar->end(), 0x0C), 0) << "the per-row bar has no form feed";
    }
    // The spans are still in the order of all_escp2_channels here, so these index checks must come
    // before the sort. Both ends are inclusive: 212 - 71 + 1 = 142 dots.
    EXPECT_EQ(spans[0], std::pair(71, 212)) << "Black";
    EXPECT_EQ(spans[4], std::pair(411, 552)) << "LightCyan";
    std::sort(spans.begin(), spans.end());
    // Once sorted by first dot, comparing neighbours is enough to rule out any overlap. The strict
    // comparison also refuses two bars that share one column.
    for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LT(spans[i - 1].second, spans[i].first);
}

TEST(CandidateFiles, RippedJobWarningsFollowTheVerticalOrigin) {
    EXPECT_EQ(ripped_job_info("Tee", "j", 10, 10, 360, 0.0).warnings.size(), 6u);
    const auto seven = ripped_job_info("Tee", "j", 10, 10, 360, 12.5).warnings;
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(
        seven[6],
        "THE 12.5 mm VERTICAL PLACEMENT YOU SET IS NOT IN THIS STREAM. It is shown in the canvas and dropped "
        "when the job is composed, because on this machine a top offset is bed travel rather than a position "
        "on a page. To place the print 12.5 mm further down, move the MEDIA 12.5 mm on the platen. The "
        "horizontal offset you set IS in the stream — the two axes are not symmetric here.");
    // The double epsilon is about 2.22e-16, so an offset of 2e-16 counts as none and the seventh
    // warning is left out.
    EXPECT_EQ(ripped_job_info("Tee", "j", 10, 10, 360, 2e-16).warnings.size(), 6u)
        << "below the machine epsilon";
}

}  // namespace
}  // namespace quorvex::native_print
