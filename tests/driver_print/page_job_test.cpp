// Pages handed to a private cupsd with lp: the command line, refusals by the spooler, and the
// layered job's passes in order, a refused or unattemptable pass withholding the rest.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver_print/page_job.h"
#include "support.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::driver_print {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// lp itself, with a hook after each pass so a test can change the spooler between passes.
struct HookedSubmitter : SpoolerSubmitter {
    explicit HookedSubmitter(discovery::CupsSettings settings) : lp(std::move(settings)) {}
    std::string mechanism() const override { return lp.mechanism(); }
    // Records the pass before lp runs, so a refused or failed submission counts in seen too. The
    // hook runs after lp has answered and gets the number of passes so far, starting at 1. The
    // method is const, which is why seen is mutable.
    Result<CommandRunResult> submit(const SpoolerSubmission& s) const override {
        seen.push_back(s);
        auto result = lp.submit(s);
        if (after) after(seen.size());
        return result;
    }
    // Open to the tests, which can call it directly and bypass the record and the hook.
    LpSubmitter lp;
    // May stay empty; submit then skips it.
    std::function<void(std::size_t)> after;
    mutable std::vector<SpoolerSubmission> seen;
};

// Reads the number after the last hyphen, so "Out-12" gives 12 and a hyphen in the queue name does
// no harm. Throws when the result has no job id, so call it on accepted passes.
std::uint32_t job_number(const CommandRunResult& r) {
    return static_cast<std::uint32_t>(std::stoul(r.job_id.value().substr(r.job_id->rfind('-') + 1)));
}

// Declaration order matters: out is built from dir and submitter from the settings of cups, so
// both sources must come first.
struct PageJobTest : ::testing::Test {
    quorvex::testing::CupsBench cups;
    quorvex::testing::TempDir dir;
    fs::path out = dir / "out.png";
    HookedSubmitter submitter{cups.settings()};

    void SetUp() override {
        // Jobs sent to this queue end up in the file out, where a test can read back what CUPS
        // wrote.
        testing::add_file_queue(cups, "Out", out);
        testing::write_artwork(dir / "art.png", 40, 20, 255, 0, 0, 255);
    }
    // A job whose page is 50.8 × 25.4 mm at 100 dpi, that is 2 × 1 inches or 200 × 100 px. The
    // arguments choose how many white layers and whether a yellow layer go before the colour pass.
    PageJobSpec spec(std::uint8_t white, bool yellow) {
        PageJobSpec s;
        // A density of 45 gives the white layer's ArHighlight=5 and ArMask=2.
        s.settings.underbase.density = 45;
        s.artwork = dir / "art.png";
        s.platen = testing::area(50.8, 25.4);
        s.placement = {10, 5, 20, 10, 0, false};
        s.queue = "Out";
        s.title = "Quorvex (system path): Shirt";
        s.work_folder = dir / "system-print";
        s.file_stem = "job-1-stamp";
        // The colour pass's options. The layer passes take this list, drop its ink options and
        // append their own.
        s.options = {"natural-scaling=100", "ArInk=WhiteColor", "ArHighlight=5", "ArMask=2"};
        s.dpi = 100;
        // Zero on purpose: the colour pass must still go out as one copy.
        s.copies = 0;
        s.yellow = yellow;
        s.white_layers = white;
        return s;
    }
    // Throws when the folder does not exist, so a true answer also shows that it was created.
    bool page_folder_empty() const { return fs::is_empty(dir / "system-print"); }
};

TEST(LpPageArgs, CommandLineInOrder) {
    SpoolerSubmission s{"Q", "/tmp/p.png", "My \"best\" shirt", {}, 1};
    // The title is one argument with its quotes untouched; no shell quoting is added.
    EXPECT_THAT(lp_page_args(s),
                ElementsAre("lp", "-d", "Q", "-t", "My \"best\" shirt", "-n", "1", "/tmp/p.png"));
    s.options = {"b=2", "a=1"};
    s.copies = 12;
    // Options keep the order given, b before a, and the page stays last.
    EXPECT_THAT(lp_page_args(s), ElementsAre("lp", "-d", "Q", "-t", "My \"best\" shirt", "-n", "12", "-o",
                                             "b=2", "-o", "a=1", "/tmp/p.png"));
}

TEST(InkOptions, WhiteAmountsAndLayerOptions) {
    struct Case {
        // In percent. Values outside 0 to 100 act like the nearest end: 250 gives the same as 100,
        // and -20 the same as 0. Both scales start at 1, so a density of 0 still names an amount.
        double density;
        const char *highlight, *mask;
    } cases[] = {{0, "ArHighlight=1", "ArMask=1"},    {50, "ArHighlight=5", "ArMask=3"},
                 {100, "ArHighlight=10", "ArMask=5"}, {250, "ArHighlight=10", "ArMask=5"},
                 {45, "ArHighlight=5", "ArMask=2"},   {-20, "ArHighlight=1", "ArMask=1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(white_highlight_option(c.density), c.highlight) << c.density;
        EXPECT_EQ(white_mask_option(c.density), c.mask) << c.density;
    }
    // ArInkX checks that options are matched by their whole key: dropping everything that starts
    // with ArInk would lose it.
    const std::vector<std::string> main{"natural-scaling=100", "ArInk=WhiteColor", "ArHighlight=10",
                                        "ArMask=5", "ArInkX=keep"};
    // The amounts come from the density passed in: the 10 and 5 of the main pass are replaced by 5
    // and 2.
    EXPECT_THAT(white_layer_options(main, 45), ElementsAre("natural-scaling=100", "ArInkX=keep",
                                                           "ArInk=WhiteOnly", "ArHighlight=5", "ArMask=2"));
    // The yellow layer prints colour alone, so both white amounts are dropped and none are added.
    EXPECT_THAT(yellow_layer_options(main),
                ElementsAre("natural-scaling=100", "ArInkX=keep", "ArInk=ColorOnly"));
}

TEST(UnattemptedPass, CarriesTheWholeErrorText) {
    const auto r = unattempted_pass_result(AppError::not_found("page x"));
    // An empty command line marks a pass for which nothing was run; the transport log reads it as
    // nothing sent.
    EXPECT_TRUE(r.argv.empty());
    EXPECT_EQ(r.stderr_text, "could not be attempted: Not found: page x");
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.exit_code);
    EXPECT_FALSE(r.job_id);
}

// Three different answers: an accepted job, a refusal by the spooler, which is still a result, and
// an error when the page is missing and lp is not started.
TEST_F(PageJobTest, LpAcceptsRefusesOrIsNeverStarted) {
    const fs::path page = dir / "art.png";
    auto accepted = submitter.lp.submit({"Plain", page, "t", {}, 1});
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_TRUE(accepted->success);
    EXPECT_THAT(accepted->job_id.value_or(""), StartsWith("Plain-"));
    EXPECT_EQ(accepted->exit_code, 0);

    // The bench's Stopped queue turns jobs away. lp ran and gave an exit code, so the Result holds
    // a value and the refusal shows in success.
    auto refused = submitter.lp.submit({"Stopped", page, "t", {}, 1});
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->exit_code, 1);
    EXPECT_FALSE(refused->job_id);
    EXPECT_THAT(refused->stderr_text, HasSubstr("not accepting jobs"));

    auto gone = submitter.lp.submit({"Plain", dir / "gone.png", "t", {}, 1});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Not found: The rendered page " + (dir / "gone.png").string() +
                                          " no longer exists — nothing was submitted");
}

TEST_F(PageJobTest, AllPassesGoOutInOrderAndCupsWritesTheColourPage) {
    // One white layer, the yellow layer and the colour pass: three submissions in that order.
    auto outcome = run_layered_page_job(spec(1, true), submitter);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(submitter.seen.size(), 3u);
    EXPECT_EQ(submitter.seen[0].title, "Quorvex (system path): Shirt — white 1/1");
    // The main options without their ink settings, followed by the white layer's own.
    EXPECT_THAT(submitter.seen[0].options,
                ElementsAre("natural-scaling=100", "ArInk=WhiteOnly", "ArHighlight=5", "ArMask=2"));
    EXPECT_EQ(submitter.seen[1].title, "Quorvex (system path): Shirt — yellow layer");
    // The yellow layer has a page file of its own, beside the one used for white and colour.
    EXPECT_EQ(submitter.seen[1].page, dir / "system-print" / "job-1-stamp-yellow.png");
    EXPECT_EQ(submitter.seen[2].title, "Quorvex (system path): Shirt");
    EXPECT_EQ(submitter.seen[2].copies, 1u);  // 0 copies asked: one is sent

    ASSERT_EQ(outcome->white_passes.size(), 1u);
    ASSERT_TRUE(outcome->yellow_pass && outcome->submission);
    EXPECT_TRUE(outcome->white_passes[0].success && outcome->yellow_pass->success &&
                outcome->submission->success);
    // The spooler numbers jobs as they arrive, so rising numbers prove the order at the spooler
    // and not just in the recorder.
    EXPECT_LT(job_number(outcome->white_passes[0]), job_number(*outcome->yellow_pass));
    EXPECT_LT(job_number(*outcome->yellow_pass), job_number(*outcome->submission));
    EXPECT_EQ(outcome->page_path, (dir / "system-print" / "job-1-stamp.png").string());
    EXPECT_EQ(outcome->yellow_page_path, (dir / "system-print" / "job-1-stamp-yellow.png").string());
    EXPECT_EQ(outcome->mechanism, "lp (CUPS command-line spooler client)");
    EXPECT_EQ(outcome->page_width_px, 200u);
    EXPECT_EQ(outcome->page_height_px, 100u);

    // An accepted job is merely queued. Reading the output before CUPS reports completion could
    // find no file or half of one.
    ASSERT_TRUE(
        cups.wait_for_log("[Job " + std::to_string(job_number(*outcome->submission)) + "] Job completed."));
    ASSERT_TRUE(fs::exists(out)) << cups.log();
    // Equal sizes show that the queue passed the page on at its full length; the decoded picture
    // below shows that it is the colour page.
    ASSERT_EQ(fs::file_size(out), outcome->page_bytes) << cups.log();
    const auto written = testing::decode_png_file(out);
    EXPECT_EQ(fs::file_size(out), outcome->page_bytes);
    EXPECT_EQ(written.width, 200u);
    EXPECT_EQ(written.height, 100u);
    // PNG stores whole pixels per metre: 100 dpi becomes 3937, which reads back as slightly under
    // 100.
    EXPECT_NEAR(written.dpi_x, 100, 0.01);
    // The artwork starts 10 mm in, at about pixel 39, and is about 79 px wide, so its left half
    // ends near 79 and x = 50 lies inside it.
    const std::uint8_t* red = written.at(50, 40);  // the artwork's red half, not the yellow page's
    EXPECT_EQ((std::array{red[0], red[1], red[2]}), (std::array<std::uint8_t, 3>{255, 0, 0}));
    EXPECT_TRUE(page_folder_empty());  // CUPS holds its own copies
}

TEST_F(PageJobTest, ARefusedWhiteLayerWithholdsTheRest) {
    // Closes the queue once the first white layer is in, so the second layer meets a real refusal
    // by the spooler.
    submitter.after = [&](std::size_t n) {
        if (n == 1) cups.run("cupsreject", {"Out"});
    };
    auto outcome = run_layered_page_job(spec(2, true), submitter);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->white_passes.size(), 2u);
    EXPECT_TRUE(outcome->white_passes[0].success);
    EXPECT_FALSE(outcome->white_passes[1].success);
    EXPECT_FALSE(outcome->yellow_pass);
    // The yellow page's path is unset too: the job stopped before that stage.
    EXPECT_FALSE(outcome->yellow_page_path);
    EXPECT_FALSE(outcome->submission);
    // The refused layer counts as submitted; yellow and colour were not tried.
    EXPECT_EQ(submitter.seen.size(), 2u);
    EXPECT_TRUE(page_folder_empty());
}

TEST_F(PageJobTest, ARefusedYellowLayerWithholdsTheColour) {
    // With no white layers asked for, yellow is the first pass to meet the closed queue. The
    // refusal is still an outcome, not an error.
    cups.run("cupsreject", {"Out"});
    auto outcome = run_layered_page_job(spec(0, true), submitter);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_TRUE(outcome->yellow_pass);
    EXPECT_FALSE(outcome->yellow_pass->success);
    // The path is set although the pass was refused, because the page is made before it is
    // submitted.
    EXPECT_TRUE(outcome->yellow_page_path);
    EXPECT_FALSE(outcome->submission);
}

// Once a white layer is on the garment, a yellow page that cannot be made is that pass's
// failure: the white layer is still reported.
TEST_F(PageJobTest, AYellowPageThatCannotBeMadeAfterWhiteIsReportedNotLost) {
    // Takes the artwork away after the white layer has gone out. White uses a page already
    // rendered, while the yellow page is rendered from the artwork later, so yellow is the first
    // to miss it.
    submitter.after = [&](std::size_t) { fs::remove(dir / "art.png"); };
    auto outcome = run_layered_page_job(spec(1, true), submitter);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->white_passes.size(), 1u);
    EXPECT_TRUE(outcome->white_passes[0].success);
    ASSERT_TRUE(outcome->yellow_pass);
    EXPECT_THAT(outcome->yellow_pass->stderr_text, StartsWith("could not be attempted: "));
    EXPECT_FALSE(outcome->submission);
    // The yellow pass failed while its page was being made, so it did not get as far as the
    // submitter.
    EXPECT_EQ(submitter.seen.size(), 1u);
}

TEST_F(PageJobTest, NothingSubmittableIsAnErrorAndLeavesNoPage) {
    auto s = spec(0, false);
    s.queue = "NoSuchQueue";
    auto refused = run_layered_page_job(s, submitter);  // lp refuses: an outcome, not an error
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->submission->success);

    // Above the 720 dpi limit, so the page cannot be rendered. No pass has gone out yet, which
    // makes this an error rather than an outcome.
    s.dpi = 800;
    auto bad = run_layered_page_job(s, submitter);
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().message(), HasSubstr("Page render resolution"));
    // Covers both runs: the refused job and the failed render leave no file behind.
    EXPECT_TRUE(page_folder_empty());
}

// Answers each pass as scripted, without a spooler: "ok", "refused", or "cannot" (nothing could be
// attempted, as when lp cannot be run at all).
struct ScriptedSubmitter : SpoolerSubmitter {
    explicit ScriptedSubmitter(std::vector<std::string> script) : script(std::move(script)) {}
    std::string mechanism() const override { return "scripted"; }
    Result<CommandRunResult> submit(const SpoolerSubmission& s) const override {
        // The number of passes seen so far picks the answer. at() throws once the script runs out,
        // so a pass the test did not expect cannot slip through.
        const std::string answer = script.at(seen.size());
        seen.push_back(s);
        // The pass is already in seen at this point, so an attempt that could not be made is
        // counted there even when the outcome has no entry for it.
        if (answer == "cannot") return fail(AppError::message("lp is not installed"));
        CommandRunResult r;
        // A refused pass keeps its command line, unlike one that could not be attempted.
        r.argv = lp_page_args(s);
        r.success = answer == "ok";
        return r;
    }
    std::vector<std::string> script;
    mutable std::vector<SpoolerSubmission> seen;
};

// Each stage on its own: a pass that cannot be attempted fails the stage only while nothing has
// reached the spooler, and a refused or unattempted pass stops the passes after it.
TEST_F(PageJobTest, EachStageAloneWithholdsWhatFollowsARefusal) {
    // stage_fails means the stage returns an error, go_on is the answer it gives otherwise, and
    // passes is how many results the outcome must hold.
    struct Case {
        const char* name;
        std::uint8_t white;
        std::vector<std::string> script;
        bool stage_fails;
        bool go_on;
        std::size_t passes;
    };
    // "second refused" asks for three layers but scripts two answers, so a third attempt would
    // throw. When the first layer cannot be attempted, no pass is recorded and the stage fails.
    // When the second cannot, the first is already on the spooler, so the failure is recorded as a
    // second pass.
    for (const Case& c : {Case{"all white accepted", 2, {"ok", "ok"}, false, true, 2},
                          Case{"second refused", 3, {"ok", "refused"}, false, false, 2},
                          Case{"first cannot be attempted", 2, {"cannot"}, true, false, 0},
                          Case{"second cannot be attempted", 2, {"ok", "cannot"}, false, false, 2},
                          Case{"no white asked", 0, {}, false, true, 0}}) {
        SCOPED_TRACE(c.name);
        ScriptedSubmitter scripted(c.script);
        SystemPrintOutcome outcome;
        auto go_on = send_white_layers(spec(c.white, false), scripted, outcome);
        ASSERT_EQ(!go_on, c.stage_fails);
        if (go_on) {
            // The flag can be read only when the stage did not fail.
            EXPECT_EQ(*go_on, c.go_on);
        }
        EXPECT_EQ(outcome.white_passes.size(), c.passes);
        EXPECT_EQ(scripted.seen.size(), c.script.size());
        // White layers share the colour pass's page file; what sets them apart is their ink
        // options.
        for (const auto& s : scripted.seen) EXPECT_EQ(s.page, dir / "system-print" / "job-1-stamp.png");
    }

    // The colour pass: first on the spooler when no layer went before it.
    ScriptedSubmitter cannot({"cannot", "cannot"});
    SystemPrintOutcome alone;
    // Nothing has reached the spooler yet, so the failure is returned as an error and no
    // submission is recorded.
    EXPECT_FALSE(send_colour_pass(spec(0, false), cannot, alone));
    EXPECT_FALSE(alone.submission);
    SystemPrintOutcome after_white;
    // One entry in white_passes stands for a layer already sent, which turns the same failure into
    // a recorded pass.
    after_white.white_passes.emplace_back();
    ASSERT_TRUE(send_colour_pass(spec(1, false), cannot, after_white));
    ASSERT_TRUE(after_white.submission);
    EXPECT_EQ(after_white.submission->stderr_text, "could not be attempted: lp is not installed");

    // No yellow asked: nothing made, nothing sent.
    ScriptedSubmitter none({});
    SystemPrintOutcome plain;
    // A layer that was not asked for counts as passed, so the colour pass may follow. The empty
    // script would throw on a submission.
    EXPECT_EQ(send_yellow_layer(spec(0, false), none, plain), true);
    EXPECT_FALSE(fs::exists(yellow_page_path(spec(0, false))));
}

TEST_F(PageJobTest, TheColourPageIsWrittenAndItsFilesGoWithTheirOwner) {
    const auto s = spec(0, true);
    {
        // Owns both page files and removes them when this block ends, so the checks that read the
        // page must stay inside it.
        const PageFiles pages({colour_page_path(s), yellow_page_path(s)});
        auto outcome = write_colour_page(s);
        ASSERT_TRUE(outcome) << outcome.error().message();
        EXPECT_EQ(outcome->page_path, colour_page_path(s).string());
        EXPECT_EQ(outcome->page_bytes, fs::file_size(colour_page_path(s)));
        EXPECT_EQ(testing::decode_png_file(colour_page_path(s)).width, outcome->page_width_px);
        // Writing the page sends nothing; the outcome holds just the page's details.
        EXPECT_TRUE(outcome->white_passes.empty() && !outcome->submission);
    }
    EXPECT_TRUE(page_folder_empty());
}

TEST(ClearPageFolder, RemovesLeftoverPages) {
    quorvex::testing::TempDir dir;
    fs::create_directories(dir / "system-print");
    // Stands for a page left behind by an earlier run. The folder itself must survive the
    // clearing.
    testing::write_artwork(dir / "system-print" / "job-a.png", 2, 2, 0, 0, 0, 255);
    clear_page_folder(dir / "system-print");
    EXPECT_TRUE(fs::is_empty(dir / "system-print"));
    clear_page_folder(dir / "missing");  // no folder yet: nothing to do
}

}  // namespace
}  // namespace quorvex::driver_print
