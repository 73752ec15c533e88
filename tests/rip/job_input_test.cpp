#include "rip/job_input.h"

#include <gtest/gtest.h>

#include "base/record.h"
#include "models/settings_hash.h"
#include "support.h"
#include "testing/temp_dir.h"

namespace quorvex::rip {
namespace {

RipInputs job_inputs(const quorvex::testing::TempDir& dir) {
    testing::write_rgba_png(dir / "art.png", testing::solid(20, 10, 30, 60, 90, 255));
    RipInputs in;
    in.artwork.sha256 = std::string(64, 'c');
    in.settings.mode = models::PrintMode::Dtf;
    in.settings.underbase.choke_mm = 0.1;
    in.settings.screening = models::ScreeningSettings{models::ScreeningMethod::Ordered, 0, 0, models::DotShape::Round, 10};
    in.platen.name = "Film";
    in.platen.width_mm = 100;
    in.platen.height_mm = 100;
    in.printer_profile.name = "Film printer";
    in.printer_profile.channels = {{1, models::InkRole::Cyan}, {2, models::InkRole::Magenta}, {3, models::InkRole::Yellow},
                                   {4, models::InkRole::Black}, {5, models::InkRole::White}};
    in.placement = {1, 2, 20, 10, 0, false};
    in.dpi = 254;
    in.staged_original = dir / "art.png";
    in.cache_folder = dir / "rip-cache" / "x";
    return in;
}

TEST(JobInput, MapsTheRecordsOntoTheStages) {
    quorvex::testing::TempDir dir;
    const RipInputs in = job_inputs(dir);
    auto prepared = prepare_run_input(in);
    ASSERT_TRUE(prepared) << prepared.error().message();
    auto hash = models::compute_settings_hash(in.artwork.sha256, in.placement, in.settings, in.printer_profile, in.dpi,
                                              in.platen, std::nullopt);
    ASSERT_TRUE(hash);
    EXPECT_EQ(prepared->settings_hash, *hash);
    EXPECT_EQ(prepared->mode, PrintMode::Dtf);
    EXPECT_DOUBLE_EQ(prepared->underbase.choke_mm, 0.1);
    ASSERT_TRUE(prepared->screening);
    EXPECT_EQ(prepared->screening->method, ScreeningMethod::Ordered);
    EXPECT_EQ(prepared->profile_roles.back(), InkRole::White);
}

// "result.json" is the shared record's own pretty form.
TEST(JobInput, RunsIntoTheCacheAndWritesTheRecord) {
    quorvex::testing::TempDir dir;
    auto prepared = prepare_run_input(job_inputs(dir));
    ASSERT_TRUE(prepared) << prepared.error().message();
    auto result = run_rip_into_cache(std::move(*prepared));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->channels.size(), 5u);
    const auto stored = testing::read_file(dir / "rip-cache" / "x" / "result.json");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), json::to_pretty_text(*result));
    auto read = models::rip_result_from_json(std::string(stored.begin(), stored.end()));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, *result);

    RipInputs bad = job_inputs(dir);
    bad.dpi = -1;
    auto refused = prepare_run_input(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().payload(), "Output DPI must be positive, got -1");
}

}  // namespace
}  // namespace quorvex::rip
