// The writer's PackBits read back by an independent reader (tests/tools/mat_reader.py), with the
// literal tails whose pieces the format gives only in words.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "mat_fixture.h"
#include "protocol/mat.h"
#include "testing/temp_dir.h"

namespace {

using namespace quorvex::protocol;
using quorvex::protocol::testing::MatFixture;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string hex(const MatBytes& bytes) {
    std::string text;
    for (auto b : bytes) text += fmt::format("{:02x}", b);
    return text;
}

TEST(MatReference, IndependentReaderDecodesWhatTheWriterWrote) {
    const std::uint32_t row_bytes = 300;
    PlaneSet planes;
    std::uint32_t line = 0;
    for (const std::size_t tail : {127u, 128u, 129u, 130u, 200u, 258u, 299u}) {
        MatBytes row(row_bytes, 0);
        for (std::size_t i = 0; i < tail; ++i)
            row[row_bytes - tail + i] = static_cast<std::uint8_t>(i * 7 + 1);
        row[0] = 0x55;  // a literal of one, then zeros up to the tail
        planes[static_cast<std::size_t>(line % 5)][line] = row;
        ++line;
    }
    MatBytes runs(row_bytes, 0x3C);  // runs of 127 and a literal tail
    runs[299] = 1;
    planes[2][line++] = runs;
    MatRecordList list;
    std::array<std::uint64_t, 4> totals{};
    pack_plane_rows(list, {1, 1, 1, 0, 0}, 600, planes, row_bytes, totals);
    MatFixture f;
    f.page(2400, 600);
    for (const auto& r : list.records) f.add(r.type, r.payload);

    quorvex::testing::TempDir dir;
    const auto path = dir / "pass.mat";
    const MatBytes bytes = f.bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string script = (quorvex::testing::source_dir() / "tests/tools/mat_reader.py").string();
    const auto report = quorvex::json::parse(run("python3 " + script + " " + path.string()));
    ASSERT_TRUE(report) << report.error();
    ASSERT_FALSE(report->contains("error")) << quorvex::json::write(*report);
    EXPECT_EQ((*report)["records"], list.records.size() + 1);
    const auto& rows = (*report)["rows"];
    ASSERT_EQ(rows.size(), 8u);
    for (const auto& row : rows) {
        const auto channel = row["channel"].get<std::size_t>();
        const auto at = row["line"].get<std::uint32_t>();
        SCOPED_TRACE(at);
        const MatBytes& written = planes[channel].at(at);
        const auto lead = row["lead"].get<std::size_t>() / 8;
        const auto trail = row["trail"].get<std::size_t>() / 8;
        EXPECT_EQ(row["hex"], hex(MatBytes(written.begin() + static_cast<std::ptrdiff_t>(lead),
                                           written.end() - static_cast<std::ptrdiff_t>(trail))));
        // All distinct bytes (the tail of 299 after 0x55) are not worth packing; the rest are.
        EXPECT_EQ(row["mode"], at == 6 ? 0 : 1);
    }
}

}  // namespace
