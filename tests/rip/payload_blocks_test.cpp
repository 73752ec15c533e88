// The payload's deflate stream, compressed in fixed blocks on several threads, checked byte for
// byte against a single-threaded reference made by Python's zlib.
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "base/json.h"
#include "rip/pack.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;

TEST(PayloadBlocks, StreamIsTheSingleThreadedBlockRuleAndReadsBack) {
    quorvex::testing::TempDir dir;
    struct Case {
        std::uint32_t width, height;
        std::size_t channels;
        std::uint64_t blocks;
    };
    const Case cases[] = {
        {8192, 2048, 1, 3},  // exactly two blocks of input: a third, empty, block ends the stream
        {6000, 300, 5, 2},   // 1.1 MB: one full block and a partial one, rows across the boundary
        {203, 17, 2, 1},     // smaller than a block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Ordered dots with some noise: compressible, like screened planes, but not trivially.
        std::mt19937 rng(c.width);
        const std::size_t rb = (c.width + 7) / 8;
        std::vector<std::vector<std::uint8_t>> planes(c.channels, std::vector<std::uint8_t>(rb * c.height));
        for (auto& plane : planes) {
            for (std::size_t i = 0; i < plane.size(); ++i) {
                plane[i] = static_cast<std::uint8_t>((i % 7 == 0 ? rng() : 0x55 << (i % 3)) & 0xFF);
            }
            if (c.width % 8) {
                for (std::size_t r = 0; r < c.height; ++r)
                    plane[r * rb + rb - 1] &= static_cast<std::uint8_t>(0xFF << (8 - c.width % 8));
            }
        }
        const fs::path path = dir / ("p" + std::to_string(c.width) + ".vrax");
        std::vector<InkRole> roles(c.channels, InkRole::Black);
        auto writer = open_payload_writer(path, c.width, c.height, roles, 720);
        ASSERT_TRUE(writer) << writer.error().message();
        for (std::uint32_t r = 0; r < c.height; ++r) {
            std::vector<std::span<const std::uint8_t>> row;
            for (const auto& plane : planes) row.emplace_back(plane.data() + r * rb, rb);
            ASSERT_TRUE(write_payload_row(*writer, row));
        }
        ASSERT_TRUE(finish_payload(std::move(*writer)));

        auto read = read_rip_payload(path);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->planes, planes);

        const std::string tool =
            (quorvex::testing::source_dir() / "tests" / "tools" / "payload_blocks.py").string();
        auto report = json::parse(testing::run_command("python3 " + tool + " " + path.string()));
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ((*report)["same"], true);
        EXPECT_EQ((*report)["blocks"], c.blocks);
        EXPECT_EQ((*report)["size"], rb * c.height * c.channels);
    }
}

}  // namespace
}  // namespace quorvex::rip
