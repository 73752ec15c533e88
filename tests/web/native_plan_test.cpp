// The native pass plan of prepared jobs through quorvex-web: which passes, in which order, and
// what blocks or warns, for rasters written straight into a real shop database.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/ripped_shop.h"

namespace quorvex::testing::native_plan_tests {
namespace {

using models::InkRole;

// Stores jobs with chosen rasters in a shop database and asks quorvex-web for their native pass
// plan, checking the passes, blocking reasons and warnings. Each test builds a RippedShop, adds
// its jobs and then requests plans through the process the shop holds. The channels in the raster
// and the job's ink order shape the passes, together with the extra white passes and the one-pass
// choice in the request. Missing setup steps do not stop a plan from being returned; they appear
// as reasons in it.
std::vector<std::string> labels(const json::Value& plan) {
    std::vector<std::string> out;
    for (const auto& pass : plan["passes"]) out.push_back(pass["label"].get<std::string>());
    return out;
}

// Text arguments are spliced in without escaping, so ids must be plain. The default profile is the
// flatbed one, to which the vertical placement warning applies.
json::Value plan(const WebProcess& web, const std::string& job, int extra, bool one_pass,
                 const std::string& profile = "zuzur-a3-l1800") {
    return web.ok("native_job_plan", R"({"jobId":")" + job + R"(","profileId":")" + profile +
                                         R"(","extraWhitePasses":)" + std::to_string(extra) +
                                         R"(,"onePass":)" + (one_pass ? "true" : "false") + "}");
}

TEST(NativePlanWeb, PassesFollowTheChannelsAndTheOwnersChoices) {
    RippedShop shop;
    // The reference points into the shop, so the shop has to stay alive for as long as it is used.
    const WebProcess& web = *shop.web;
    shop.add_job("job-draft", "Draft tee", shop.draft_raster());
    shop.add_job("job-colour-first", "Colour first", shop.draft_raster(), std::nullopt,
                 models::InkOrder::ColorThenWhite);
    auto some = shop.draft_raster();
    // A mixed set: White2 without White must still count as white, and Varnish must end up in no
    // pass.
    some.channels = {InkRole::Cyan, InkRole::Black, InkRole::White2, InkRole::Varnish};
    shop.add_job("job-some", "Some", some);
    auto colour_only = shop.draft_raster();
    colour_only.channels = {InkRole::Black, InkRole::Yellow};
    shop.add_job("job-colour", "Colour only", colour_only);
    auto white_only = shop.draft_raster();
    white_only.channels = {InkRole::White};
    shop.add_job("job-white", "White only", white_only);

    const json::Value two = plan(web, "job-draft", 0, false);
    EXPECT_EQ(labels(two), (std::vector<std::string>{"White", "Colour"}));
    // Comparing the dumped text pins the order of the roles as well as the set of fields.
    EXPECT_EQ(two["passes"][0].dump(), R"({"isWhite":true,"label":"White","roles":["WHITE","WHITE2"]})");
    EXPECT_EQ(two["passes"][1]["roles"].dump(), R"(["CYAN","MAGENTA","YELLOW","BLACK"])");
    EXPECT_EQ(two["hasWhite"], true);
    EXPECT_EQ(two["warnings"].size(), 0u);
    // The request counts extra passes, so 2 means three white passes in all. With no extras the
    // label is plain "White", without numbering.
    EXPECT_EQ(labels(plan(web, "job-draft", 2, false)),
              (std::vector<std::string>{"White 1 of 3", "White 2 of 3", "White 3 of 3", "Colour"}));
    // Large values are capped and not refused: 200 extras still give four white passes, the same
    // as 3 would.
    EXPECT_EQ(
        labels(plan(web, "job-draft", 200, false)),
        (std::vector<std::string>{"White 1 of 4", "White 2 of 4", "White 3 of 4", "White 4 of 4", "Colour"}));
    // The job's ink order puts colour first, and one extra gives 1 + 1 = 2 white passes after it.
    EXPECT_EQ(labels(plan(web, "job-colour-first", 1, false)),
              (std::vector<std::string>{"Colour", "White 1 of 2", "White 2 of 2"}));

    // With one pass chosen, the three extra white passes have no effect: a single pass holds the
    // colour and white roles, and the mixing is reported as a warning.
    const json::Value together = plan(web, "job-some", 3, true);
    ASSERT_EQ(together["passes"].size(), 1u);
    EXPECT_EQ(together["passes"][0].dump(),
              R"({"isWhite":true,"label":"White and colour together","roles":["CYAN","BLACK","WHITE2"]})");
    EXPECT_EQ(together["warnings"].dump(),
              R"(["One pass lays white and colour at the same moment, so they mix where they overlap."])");
    // Choosing one pass for a job without white changes nothing and gives no warning. The roles
    // come out as YELLOW, BLACK although the raster lists black first, so the plan uses its own
    // order.
    const json::Value colour = plan(web, "job-colour", 0, true);
    EXPECT_EQ(colour["passes"].dump(), R"([{"isWhite":false,"label":"Colour","roles":["YELLOW","BLACK"]}])");
    EXPECT_EQ(colour["warnings"].size(), 0u);
    EXPECT_EQ(colour["hasWhite"], false);
    EXPECT_EQ(plan(web, "job-white", 0, false)["passes"].dump(),
              R"([{"isWhite":true,"label":"White","roles":["WHITE"]}])");
}

TEST(NativePlanWeb, WhatBlocksAndWhatWarns) {
    RippedShop shop;
    const WebProcess& web = *shop.web;
    shop.add_job("job-never", "Never ripped", std::nullopt);
    // The recorded value of 64 "a" characters does not match the job's content, so the plan treats
    // the job as changed since it was prepared.
    shop.add_job("job-edited", "Edited", shop.draft_raster(), std::string(64, 'a'));
    auto fine = shop.draft_raster();
    // The two changes must land in different lists: the resolution blocks the job, while the
    // vertical offset only warns.
    fine.dpi = 720;
    fine.origin_y_mm = 12.5;
    shop.add_job("job-fine", "Fine", fine);

    // A fresh setup: the queue is the first step not done; white adds its two steps.
    const json::Value never = plan(web, "job-never", 0, false);
    EXPECT_EQ(never["reasons"].dump(), R"(["Invalid input: Prepare (RIP) \"Never ripped\" first.",)"
                                       R"("Choose the CUPS print queue this machine is connected through.",)"
                                       R"("Run a nozzle check and record that every channel fires.",)"
                                       R"("Waiting for the engine, queue and nozzle steps."])");
    // Without a raster the plan still holds one colour pass, with no roles, so an empty pass list
    // is not the sign of an unprepared job.
    EXPECT_EQ(never["passes"].dump(), R"([{"isWhite":false,"label":"Colour","roles":[]}])");
    EXPECT_EQ(never["hasWhite"], false);
    // Printing is refused even though the request is confirmed, and the text quotes only the first
    // of the plan's reasons.
    EXPECT_EQ(web.refused("native_print_pass",
                          R"({"jobId":"job-never","profileId":"zuzur-a3-l1800",)"
                          R"("extraWhitePasses":0,"onePass":false,"passIndex":0,"confirmed":true})"),
              "Hardware verification required: Invalid input: Prepare (RIP) \"Never ripped\" first.");

    const json::Value edited = plan(web, "job-edited", 0, false);
    EXPECT_EQ(edited["reasons"][0],
              "Invalid input: \"Edited\" changed after it was prepared. Prepare it again.");

    const json::Value at_720 = plan(web, "job-fine", 0, false);
    // Three setup steps, two more because this raster has white, and the resolution make six, so
    // the resolution is the last, at index 5.
    ASSERT_EQ(at_720["reasons"].size(), 6u) << at_720.dump();
    EXPECT_EQ(at_720["reasons"][5],
              "Prepared at 720 dpi. Quorvex's own Epson path composes at 360 dpi only: set Quality to Draft "
              "and prepare again.");
    EXPECT_EQ(
        at_720["warnings"].dump(),
        R"(["Your 12.5 mm vertical placement is not sent: on this machine it would be bed travel. Place the )"
        R"(media 12.5 mm further along instead."])");
    EXPECT_EQ(plan(web, "job-fine", 0, false, "brother-gt-361")["warnings"].size(), 0u)
        << "the placement warning is the flatbed's alone";

    // A negative count fails while the arguments are read, unlike 200, which is capped. Finding
    // the prefix at position 0 checks only how the message starts; its ending is left open.
    EXPECT_EQ(web.refused("native_job_plan", R"({"jobId":"job-fine","profileId":"zuzur-a3-l1800",)"
                                             R"("extraWhitePasses":-1,"onePass":false})")
                  .rfind("invalid args `extraWhitePasses` for command `native_job_plan`: ", 0),
              0u);
}

}  // namespace
}  // namespace quorvex::testing::native_plan_tests
