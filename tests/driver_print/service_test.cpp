// System printing of a stored job through a private cupsd: the colour pass written by CUPS to a
// file queue and its history row, layered sends with a refused pass, the refusals made before
// anything is sent, the plan, and the page saved for printing by hand.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "db/history_repo.h"
#include "db/job_writes.h"
#include "db/open.h"
#include "driver_print/service.h"
#include "state/app_ctx.h"
#include "support.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::driver_print {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// lp, with the queue made to refuse from pass `reject_after` + 1 on.
struct RejectingSubmitter : SpoolerSubmitter {
    // The bench is held by reference and has to outlive the submitter; in these tests the fixture
    // owns it.
    RejectingSubmitter(quorvex::testing::CupsBench& cups, std::size_t reject_after)
        : cups(cups), lp(cups.settings()), reject_after(reject_after) {}
    std::string mechanism() const override { return lp.mechanism(); }
    Result<CommandRunResult> submit(const SpoolerSubmission& s) const override {
        // The count goes up before the comparison: with reject_after 1, the first call makes it 1
        // and goes through, while the second makes it 2 and closes the queue just before lp runs.
        // Equality means cupsreject runs once, and nothing here reopens the queue, so later passes
        // would be refused as well.
        if (++passes == reject_after + 1) cups.run("cupsreject", {s.queue});
        return lp.submit(s);
    }
    quorvex::testing::CupsBench& cups;
    LpSubmitter lp;
    std::size_t reject_after;
    // Mutable because submit is const in the interface. The count belongs to one submitter, so a
    // test that wants a fresh count makes a new one.
    mutable std::size_t passes = 0;
};

// Each test gets a new fixture with its own data directory, one imported artwork and the stored
// job "job-1". Members are destroyed in reverse order, so ctx goes before the directories its
// database lives in.
struct SystemPrintTest : ::testing::Test {
    quorvex::testing::CupsBench cups;
    quorvex::testing::TempDir dir;
    // Kept apart from the data directory because add_file_queue opens the permissions of the
    // folder holding the printed file to every user.
    quorvex::testing::TempDir out_dir;
    fs::path out = out_dir / "out.png";
    std::unique_ptr<state::AppCtx> ctx;
    std::string artwork_id;

    // The artwork has to be imported before any job is built, since job() copies artwork_id. A
    // fatal failure in here keeps the test body from running.
    void SetUp() override {
        testing::add_file_queue(cups, "Out", out);
        auto conn = db::open_database(dir / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        ctx = std::make_unique<state::AppCtx>(dir.path(), std::move(*conn));
        testing::write_artwork(out_dir / "art.png", 40, 20, 255, 0, 0, 255);
        auto imported = artwork::import_artwork_from_path(out_dir / "art.png", dir / "artwork");
        ASSERT_TRUE(imported) << imported.error().message();
        ASSERT_TRUE(db::insert_artwork_row(ctx->db, *imported));
        artwork_id = imported->id;
        insert(job("job-1"));
    }
    // Builds a job without storing it, so a test can change its settings before calling insert().
    models::JobData job(const std::string& id) const {
        models::JobData j;
        j.id = id;
        j.name = "Shirt " + id;
        j.artwork_id = artwork_id;
        j.platen_id = "platen-left-chest";  // 90 × 90 mm printable
        j.printer_profile_id = "brother-gt-361";
        j.placement = {10, 20, 40, 20, 0, false};
        // A density of 45 is what the later checks for highlight 5 and mask 2 rest on.
        j.settings.underbase.density = 45;
        // 5 ordered less 2 completed leaves 3, the copy count of a send that names none.
        j.quantity = 5;
        j.completed_quantity = 2;
        j.created_at = j.updated_at = "2026-01-01T00:00:00+00:00";
        return j;
    }
    // A fatal assertion returns from this helper only; a calling test body carries on with the
    // failure recorded.
    void insert(const models::JobData& j) { ASSERT_TRUE(db::insert_job_row(ctx->db, j)); }
    // Makes a new service on every call, while the logs and the database stay in ctx, so a test
    // can read them after the service is gone. With no submitter given, the send goes through lp.
    DriverPrintService service(std::shared_ptr<const SpoolerSubmitter> submitter = nullptr) {
        return DriverPrintService(ctx->db, platform::DataLayout(dir.path()),
                                  {ctx->transport_log, ctx->printers, ctx->activity_log}, cups.settings(),
                                  std::move(submitter));
    }
    // Joins operation and result into one string, so that a single matcher can check what was
    // tried and how it ended.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        for (const auto& e : ctx->transport_log.entries()) lines.push_back(e.operation + " | " + e.result);
        return lines;
    }
    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded with
    // EXPECT and gives an empty list. A test expecting no rows therefore still fails when the read
    // fails.
    std::vector<models::HistoryRow> history() const {
        auto rows = db::list_history_rows(ctx->db);
        EXPECT_TRUE(rows) << rows.error().message();
        return rows ? *rows : std::vector<models::HistoryRow>{};
    }
};

// Takes the digits after the last hyphen, so "Out-12" gives 12 and a queue name with hyphens of
// its own still works. An id without a number there makes stoul throw.
std::uint32_t job_number(const std::string& id) {
    return std::stoul(id.substr(id.rfind('-') + 1));
}

TEST_F(SystemPrintTest, PrintsThePageThroughTheQueueAndRecordsTheHandOver) {
    // The last three values are copies, white-only layers and the yellow layer. Left unset, they
    // give a single colour pass for the remaining copies.
    auto reply =
        service().system_print_job({"job-1", "Out", 100.0, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(reply) << reply.error().message();
    ASSERT_TRUE(reply->outcome.submission);
    const auto& main = *reply->outcome.submission;
    ASSERT_TRUE(main.success) << main.stderr_text;
    // ElementsAre fixes the order and the number of arguments too, so an option added to the send
    // has to be added here.
    EXPECT_THAT(main.argv,
                ElementsAre("lp", "-d", "Out", "-t", "Quorvex (system path): Shirt job-1", "-n", "3", "-o",
                            "natural-scaling=100", "-o", "sides=one-sided", "-o", "ArInk=WhiteColor", "-o",
                            "ArHighlight=5", "-o", "ArMask=2", reply->outcome.page_path));
    EXPECT_THAT(fs::path(reply->outcome.page_path).filename().string(),
                ::testing::MatchesRegex("job-job-1-[0-9]{8}T[0-9]{9}Z\\.png"));
    EXPECT_EQ(reply->job_status_note, job_status_note);
    EXPECT_THAT(reply->queue_warnings, ElementsAre(HasSubstr("\"Out\" is a different queue")));
    EXPECT_EQ(reply->not_applied.front().id, "white-underbase");

    // CUPS wrote the page: the printable area at the resolution asked for.
    ASSERT_TRUE(cups.wait_for_log("[Job " + std::to_string(job_number(*main.job_id)) + "] Job completed."));
    // The file may only be read after the wait above: lp returns once the job is queued, and the
    // filter writes the page later.
    const auto page = testing::decode_png_file(out);
    // 90 / 25.4 × 100 = 354.33, which becomes 354 whole pixels.
    EXPECT_EQ(page.width, 354u);  // 90 mm at 100 dpi
    EXPECT_EQ(page.height, 354u);
    EXPECT_NEAR(page.dpi_x, 100, 0.01);
    // The send may leave no page behind in the data directory. is_empty throws on a missing path,
    // so the folder itself has to exist.
    EXPECT_TRUE(fs::is_empty(dir / "system-print"));

    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].system_print_queue, "Out");
    // The row carries the spooler's own job id, which links the history to the CUPS job.
    EXPECT_EQ(rows[0].spooler_job_id, main.job_id);

    const auto entries = ctx->transport_log.entries();
    // One pass makes one log entry; layered sends log a line for each pass tried and one for a
    // withheld colour pass.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(
        entries[0].operation,
        "system_print_job job=\"Shirt job-1\" queue=Out — OS/vendor driver path, driver-generated white");
    EXPECT_EQ(entries[0].result,
              "OK job_id=" + *main.job_id + " (request id is " + *main.job_id + " (1 file(s)))");
    EXPECT_EQ(entries[0].direction, "OUT");
    EXPECT_EQ(entries[0].length, reply->outcome.page_bytes);
    EXPECT_EQ(entries[0].interface, "OS_PRINT_QUEUE");
    EXPECT_EQ(entries[0].command_class, printer::CommandClass::SafePrint);
}

TEST_F(SystemPrintTest, LayersGoFirstAndARefusalWithholdsTheColour) {
    // The second white layer is refused: the first is reported as printed, nothing after it goes.
    auto reply = service(std::make_shared<RejectingSubmitter>(cups, 1))
                     .system_print_job({"job-1", "Out", 100.0, 1u, 2, true});
    // A pass refused midway is not an error of the call: an earlier layer may already be on the
    // garment, so the reply has to say what was accepted.
    ASSERT_TRUE(reply) << reply.error().message();
    ASSERT_EQ(reply->outcome.white_passes.size(), 2u);
    EXPECT_TRUE(reply->outcome.white_passes[0].success);
    EXPECT_FALSE(reply->outcome.white_passes[1].success);
    // An empty value means the pass was never tried, unlike a pass that is present with success
    // false. Yellow was asked for here, but the refused white layer comes before it.
    EXPECT_FALSE(reply->outcome.yellow_pass);
    EXPECT_FALSE(reply->outcome.submission);
    EXPECT_THAT(
        log_lines(),
        ElementsAre(
            HasSubstr("white-only layer 1/2 (ArInk=WhiteOnly) | OK job_id=Out-"),
            HasSubstr("white-only layer 2/2 (ArInk=WhiteOnly) | REFUSED exit=Some(1): "),
            "system_print_job job=\"Shirt job-1\" queue=Out — main pass WITHHELD | NOT SUBMITTED: white-only "
            "layer 2 of 2 was refused, so colour was not sent. 1 white layer(s) were accepted before it."));
    // One white layer was accepted, yet there is no row: history follows the colour pass.
    EXPECT_THAT(history(), IsEmpty());
}

// With one white layer and a refusal from the second pass on, the refused pass is the yellow one,
// which shows that the order is white, yellow, colour.
TEST_F(SystemPrintTest, ARefusedYellowLayerIsLoggedAsYellow) {
    cups.run("cupsaccept", {"Out"});
    auto reply = service(std::make_shared<RejectingSubmitter>(cups, 1))
                     .system_print_job({"job-1", "Out", 100.0, 1u, 1, true});
    ASSERT_TRUE(reply) << reply.error().message();
    ASSERT_TRUE(reply->outcome.yellow_pass);
    EXPECT_FALSE(reply->outcome.yellow_pass->success);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[1], HasSubstr("yellow layer (pure yellow page, ArInk=ColorOnly) | REFUSED"));
    EXPECT_THAT(lines[2], HasSubstr("main pass WITHHELD | NOT SUBMITTED: the yellow layer was refused, so "
                                    "colour was not sent. 1 white layer(s) were accepted before it."));
    EXPECT_THAT(history(), IsEmpty());
}

TEST_F(SystemPrintTest, RefusalsComeBeforeAnythingIsSent) {
    auto white_only = job("white-only");
    white_only.settings.ink_output = models::InkOutput::WhiteOnly;
    insert(white_only);
    auto dtf = job("dtf");
    dtf.settings.ink_order = models::InkOrder::ColorThenWhite;
    insert(dtf);
    // Each request is built to reach one particular refusal. The request for 4 layers names 1
    // copy, because the default of 3 would break the one-garment rule as well. The request for 0
    // copies asks only for yellow, which is enough to count as layered.
    struct Case {
        SystemPrintRequest req;
        std::string message;
    } cases[] = {
        {{"missing", "Out", {}, {}, {}, {}}, "Not found: job 'missing'"},
        {{"white-only", "Out", {}, {}, {}, {}},
         "Invalid input: Nothing was sent: this job is set to white only"},
        {{"job-1", "NoSuchQueue", {}, {}, {}, {}}, "NoSuchQueue"},
        {{"job-1", "Stopped", {}, {}, {}, {}},
         "Invalid input: Nothing was sent: CUPS has stopped the print queue \"Stopped\", usually after it "
         "could not reach the printer. Check the printer is on and its USB cable is in, resume the queue in "
         "the printer settings (http://localhost:631/printers/), then send again. Anything already waiting "
         "in that queue prints as soon as it resumes."},
        {{"dtf", "Out", {}, 1u, {}, true}, "Invalid input: This job's ink order is colour-then-white"},
        {{"job-1", "Out", {}, 1u, 4, {}},
         "Invalid input: 4 white-only layers were requested; at most 3 can be stacked in one send."},
        {{"job-1", "Out", {}, 0u, {}, true},
         "Invalid input: A layered print is laid on one garment, but this send is for 0 copies."},
        {{"job-1", "Out", {}, {}, 1, {}},  // 3 copies by default
         "Invalid input: A layered print is laid on one garment, but this send is for 3 copies."},
        {{"job-1", "Plain", {}, 1u, 1, {}}, "Unsupported: The PPD for queue \"Plain\""},
        {{"job-1", "Out", 800.0, {}, {}, {}},
         "Invalid input: Page render resolution must be between 72 and 720"},
    };
    // All cases share one ctx, so the history and log checks after the loop cover every refusal
    // together.
    for (const auto& c : cases) {
        auto reply = service().system_print_job(c.req);
        ASSERT_FALSE(reply) << c.message;
        EXPECT_THAT(reply.error().message(), HasSubstr(c.message));
    }
    EXPECT_THAT(history(), IsEmpty());
    // Only the failed render reached the transport log, as not submitted.
    EXPECT_THAT(log_lines(),
                ElementsAre(HasSubstr("— NOT SUBMITTED | ERROR: Invalid input: Page render resolution")));
}

TEST_F(SystemPrintTest, DriverWithoutWhiteOnlyModeRefusesStackedWhite) {
    // The extra parentheses around the first iterator in the next statement keep it from being
    // parsed as a function declaration.
    std::ifstream in(cups.ppd_dir() / "Out.ppd");
    std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = "*ArInk WhiteOnly/White only: \"\"\n";
    // Without this check, a change in the PPD's wording would make erase throw on npos instead of
    // failing with a clear cause.
    ASSERT_NE(ppd.find(line), std::string::npos);
    ppd.erase(ppd.find(line), line.size());
    std::ofstream(cups.ppd_dir() / "Out.ppd") << ppd;
    // One copy and one layer satisfy the other layering rules, so the missing ink option is what
    // stops the send.
    auto reply = service().system_print_job({"job-1", "Out", 100.0, 1u, 1, {}});
    ASSERT_FALSE(reply);
    EXPECT_THAT(reply.error().message(), HasSubstr("does not declare a white-only ink option"));
}

TEST_F(SystemPrintTest, PlanDescribesThePageQueuesAndWhatIsNotApplied) {
    auto plan = service().plan_system_print("job-1");
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->job_name, "Shirt job-1");
    std::vector<std::string> names;
    for (const auto& q : plan->queues) names.push_back(q.name);
    EXPECT_THAT(names, Contains("Out"));
    // Warnings run parallel to the queues, one entry for each, so a warning is matched to its
    // queue by index.
    ASSERT_EQ(plan->queue_warnings.size(), plan->queues.size());
    EXPECT_FALSE(plan->queue_error);
    EXPECT_DOUBLE_EQ(plan->page_width_mm, 90);
    EXPECT_EQ(plan->max_dpi_for_page, 720);
    EXPECT_FALSE(plan->mirrored);
    // Fatal because the checks below index entries 3, 4 and 6.
    ASSERT_EQ(plan->disclosures.size(), 7u);
    // Nothing cited that this program cannot show, and no verification it did not make.
    EXPECT_EQ(plan->evidence_doc, "");
    EXPECT_EQ(plan->verified_queue_in_evidence, "");
    for (const auto& d : plan->disclosures) {
        EXPECT_THAT(d.detail, Not(HasSubstr("docs/hardware-evidence")));
        EXPECT_THAT(d.headline + d.detail, Not(HasSubstr("macOS")));
        // The match is case-sensitive and starts with a space, so a word such as "UNVERIFIED" does
        // not trip it.
        EXPECT_THAT(d.headline + d.detail, Not(HasSubstr(" VERIFIED")));
        EXPECT_THAT(d.headline + d.detail, Not(HasSubstr("Verified on")));
    }
    EXPECT_EQ(plan->disclosures[3].headline, "It is the path reported to mark media.");
    EXPECT_EQ(
        plan->disclosures[3].detail,
        "A colour target printed through a CUPS queue with Epson's own driver is reported to have put ink on "
        "the sheet — C, M, Y and K all marked — while our native ESC/P2 raster path has not been reported to "
        "mark media yet. This app has not verified either on this machine. Print quality in that report was "
        "poor (heavy banding consistent with missing nozzles), which is a separate, machine-side problem.");
    // What the disclosures say about the send is what the send does.
    EXPECT_THAT(plan->disclosures[6].detail, Not(HasSubstr("no history entry is written")));
    EXPECT_THAT(plan->disclosures[6].detail,
                HasSubstr("A history entry is written when the spooler accepts"));
    EXPECT_THAT(plan->disclosures[4].detail,
                Not(HasSubstr("the only option sent with it is natural scaling")));
    EXPECT_EQ(plan->mechanism, "lp (CUPS command-line spooler client)");

    auto missing = service().plan_system_print("missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Not found: job 'missing'");
}

TEST_F(SystemPrintTest, ExportWritesThePageAtTheHighestResolution) {
    // The spaces, the non-ASCII dash and the upper-case extension are deliberate: the name has to
    // be accepted and come back unchanged.
    const std::string dest = (out_dir / "Shirt — print page.PNG").string();
    auto exported = service().write_print_page("job-1", dest);
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_EQ(exported->path, dest);
    EXPECT_EQ(exported->dpi, 720);
    // 90 / 25.4 × 720 = 2551.18, cut to 2551.
    EXPECT_EQ(exported->width_px, 2551u);  // 90 mm at 720 dpi
    EXPECT_EQ(exported->bytes, fs::file_size(dest));
    const auto page = testing::decode_png_file(dest);
    EXPECT_EQ(page.width, 2551u);
    // 720 dpi is 28346.46 pixels per metre, stored as 28346, which reads back as about 719.988.
    EXPECT_NEAR(page.dpi_x, 720, 0.02);  // pixels per metre, rounded
    std::vector<std::string> settings;
    for (const auto& s : exported->driver_settings) settings.push_back(s.setting + "=" + s.value);
    EXPECT_THAT(settings, ElementsAre("Scale=100%", "Platen Size=Left Chest 100 x 100", "Ink=Color+White",
                                      "Highlight=5", "Mask=2"));
    EXPECT_EQ(exported->driver_settings[3].why, "From the job's white density, 45%.");

    // Wrong names are refused before the job is looked up; a failed write leaves nothing.
    for (const std::string bad : {"", "a.p", "x.png.txt"}) {
        // The job does not exist either, so getting the path message proves which check runs
        // first.
        auto refused = service().write_print_page("missing", bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "Invalid input: \"" + bad + "\" is not a .png path. The print page is saved as PNG.");
    }
    // With a valid name the same missing job is now the error.
    EXPECT_EQ(service().write_print_page("missing", dest).error().message(), "Not found: job 'missing'");
    const auto nowhere = out_dir / "no-folder" / "page.png";
    // The export does not create missing folders; it fails instead.
    EXPECT_FALSE(service().write_print_page("job-1", nowhere.string()));
    EXPECT_FALSE(fs::exists(nowhere));
}

// Density 0 still gives the lowest step, 1 and 1, and 150 stops at 10 and 5, while the explanation
// quotes the density as it was stored.
TEST(DriverSettings, WhiteAmountsFollowTheDensity) {
    models::JobSettings s;
    struct Case {
        double density;
        const char *highlight, *mask, *why;
    } cases[] = {{0, "1", "1", "From the job's white density, 0%."},
                 {55, "6", "3", "From the job's white density, 55%."},
                 {150, "10", "5", "From the job's white density, 150%."}};
    for (const auto& c : cases) {
        s.underbase.density = c.density;
        const auto list = print_page_driver_settings(s, testing::area(10, 10));
        // The list is read by position: scale, platen, ink, highlight, mask.
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(list[3].value, c.highlight);
        EXPECT_EQ(list[4].value, c.mask);
        EXPECT_EQ(list[3].why, c.why);
    }
    // The density is still 150 from the last case, so this shows that the switch alone drops the
    // highlight and mask entries.
    s.underbase.enabled = false;
    const auto off = print_page_driver_settings(s, testing::area(10, 10));
    ASSERT_EQ(off.size(), 3u);
    EXPECT_EQ(off[2].value, "Color Only");
    EXPECT_EQ(off[2].why, "The job's white underbase is off.");
}

}  // namespace
}  // namespace quorvex::driver_print
