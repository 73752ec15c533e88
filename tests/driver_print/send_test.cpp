// The stages of a send taken one at a time, without a spooler: the refusals of layered sends,
// the copies, the page job's options, the PPD's white-only line, and what the logs are told.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver_print/send.h"
#include "driver_print/service.h"
#include "printer/manager.h"
#include "printer/transport_log.h"
#include "state/app_ctx.h"

namespace quorvex::driver_print {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Cyan is declared in both variants, so the profile has a channel even without white. The name is
// set because a refusal quotes it.
models::PrinterProfileData profile_with_white(bool white) {
    models::PrinterProfileData p;
    p.name = "GT-3";
    p.channels = {{0, models::InkRole::Cyan, models::MappingState::Supported}};
    if (white) p.channels.push_back({4, models::InkRole::White, models::MappingState::Supported});
    return p;
}

// An unset white or yellow stands for a request that does not mention that layer; unset copies
// leave the number to the job. The default of one copy keeps the copies rule out of the way.
SystemPrintRequest request(std::optional<std::uint8_t> white, std::optional<bool> yellow,
                           std::optional<std::uint32_t> copies = 1u) {
    return {"job", "Q", std::nullopt, copies, white, yellow};
}

TEST(SendStages, LayerRefusalsInOrder) {
    // Colour before white is the film order, which is what the layer check looks at.
    models::JobSettings dtf;
    dtf.ink_order = models::InkOrder::ColorThenWhite;
    const models::JobSettings dtg;
    struct Case {
        const char* name;
        SystemPrintRequest req;
        // A reference, so the settings named in the table must outlive it.
        const models::JobSettings& settings;
        bool white_channel;
        std::uint32_t copies;
        const char* error;  // a part of the refusal; none: allowed
    };
    // The first row breaks three rules at once, with film order, no white channel and 5 copies,
    // yet passes because no layer is asked for. Yellow alone needs no white channel but is still
    // refused on film. Three white layers are the most allowed.
    const Case cases[] = {
        {"no layers: nothing to check", request(0, false), dtf, false, 5, nullptr},
        {"layers on a film", request(1, std::nullopt), dtf, true, 1, "ink order is colour-then-white"},
        {"yellow on a film", request(std::nullopt, true), dtf, true, 1, "ink order is colour-then-white"},
        {"four white layers", request(4, false), dtg, true, 1,
         "4 white-only layers were requested; at most 3"},
        {"no white channel", request(1, false), dtg, false, 1,
         "Printer profile \"GT-3\" declares no white channel"},
        {"yellow needs no white channel", request(0, true), dtg, false, 1, nullptr},
        {"more than one copy", request(2, true), dtg, true, 2, "this send is for 2 copies"},
        {"three layers, one copy", request(3, true), dtg, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_layers(c.req, c.settings, profile_with_white(c.white_channel), c.copies);
        if (c.error) {
            ASSERT_FALSE(checked);
            EXPECT_THAT(checked.error().message(), HasSubstr(c.error));
        } else {
            EXPECT_TRUE(checked) << checked.error().message();
        }
    }

    models::JobSettings white_only;
    white_only.ink_output = models::InkOutput::WhiteOnly;
    // A white-only job is refused by a check of its own, whatever layers were requested.
    EXPECT_THAT(check_job_sendable(white_only).error().message(),
                HasSubstr("Nothing was sent: this job is set to white only"));
    EXPECT_TRUE(check_job_sendable(dtg));
}

TEST(SendStages, CopiesAskedForOrThoseStillToPrint) {
    models::JobData job;
    // Without a number asked for, the rest of the order is sent: 5 less 2 done is 3. A finished or
    // overrun job still gives 1, so 2 less 7 must not wrap round to a huge count. A number asked
    // for wins, even 0, which the page job later sends as one copy.
    for (auto [quantity, completed, asked, expected] : {std::tuple{5, 2, std::optional<std::uint32_t>{}, 3u},
                                                        {5, 5, {}, 1u},
                                                        {2, 7, {}, 1u},
                                                        {5, 2, 0u, 0u},
                                                        {1, 0, 9u, 9u}}) {
        job.quantity = quantity;
        job.completed_quantity = completed;
        EXPECT_EQ(copies_to_send(request(0, false, asked), job), expected) << quantity << "/" << completed;
    }
}

TEST(SendStages, ThePageJobCarriesTheInkModeTheQueueAndJobAllow) {
    JobRows rows;
    rows.job.id = "j1";
    rows.job.name = "Shirt";
    rows.job.settings.underbase.enabled = true;
    // 45 percent becomes ArHighlight=5 and ArMask=2 in the white options below.
    rows.job.settings.underbase.density = 45;
    struct Case {
        const char* name;
        bool underbase;
        models::InkOutput output;
        // A value here means the queue has a mode without white. The job then prints colour alone,
        // even with its underbase on.
        std::optional<std::string> no_white_mode;
        std::vector<std::string> ink;
    };
    const std::vector<std::string> white = {"ArInk=WhiteColor", "ArHighlight=5", "ArMask=2"};
    const std::vector<std::string> colour = {"ArInk=ColorOnly"};
    // White ink needs all three: an underbase, an output that includes white, and a queue without
    // that override. Each later row takes away one of them.
    for (const Case& c :
         {Case{"underbase", true, models::InkOutput::WhiteAndColor, std::nullopt, white},
          Case{"colour only", true, models::InkOutput::ColorOnly, std::nullopt, colour},
          Case{"no underbase", false, models::InkOutput::WhiteAndColor, std::nullopt, colour},
          Case{"queue without white", true, models::InkOutput::WhiteAndColor, "Color", colour}}) {
        SCOPED_TRACE(c.name);
        rows.job.settings.underbase.enabled = c.underbase;
        rows.job.settings.ink_output = c.output;
        const auto spec = page_job_spec(rows, "/art/original.png", {"Q", {}, c.no_white_mode},
                                        request(2, true, 1u), 1, "/data/system-print", "20260101T000000000Z");
        // These two options lead in every case; the ink options follow them.
        std::vector<std::string> expected = {"natural-scaling=100", "sides=one-sided"};
        expected.insert(expected.end(), c.ink.begin(), c.ink.end());
        EXPECT_EQ(spec.options, expected);
        EXPECT_EQ(spec.queue, "Q");
        EXPECT_EQ(spec.title, "Quorvex (system path): Shirt");
        // Built from the job's id and the time stamp, not from its name.
        EXPECT_EQ(spec.file_stem, "job-j1-20260101T000000000Z");
        EXPECT_EQ(spec.work_folder, "/data/system-print");
        EXPECT_EQ(spec.dpi, 300);
        // The layers asked for are carried over as they stand, even where the ink mode is colour
        // only; refusing them is the task of check_layers.
        EXPECT_EQ(spec.white_layers, 2);
        EXPECT_TRUE(spec.yellow);
    }
}

TEST(SendStages, TheWhiteOnlyLineOfAPpd) {
    // The entry must start its line, with one space before the value, and the value must end at a
    // colon, a slash or the end of the text. A tab, a leading space or a longer word such as
    // WhiteOnlyX does not count. The second text checks lines ended by CR LF.
    for (auto [ppd, declared] : {std::pair{"*ArInk WhiteOnly", true},
                                 {"*OpenUI *ArInk\r\n*ArInk WhiteOnly/White only: \"\"\r\n", true},
                                 {"*ArInk WhiteOnly: \"\"", true},
                                 {"*ArInk\tWhiteOnly", false},
                                 {"*ArInk WhiteOnlyX/x: \"\"", false},
                                 {" *ArInk WhiteOnly", false},
                                 {"", false}}) {
        EXPECT_EQ(declares_white_only(ppd), declared) << ppd;
    }
}

TEST(SendStages, ReportsNameTheWithheldPassAndAFailedSend) {
    printer::TransportLog transport;
    printer::AdapterManager printers;
    state::ActivityLog activity;
    // Refers to the three objects above, so they must outlive it; the checks read the same objects
    // directly.
    const SendReports reports{transport, printers, activity};

    SystemPrintOutcome refused_white;
    refused_white.page_bytes = 10;
    // Two layers were asked for but one result exists: the first was refused and the second not
    // tried.
    refused_white.white_passes.resize(1);
    refused_white.white_passes[0].stderr_text = "not accepting jobs";
    log_send_outcome(reports, "Shirt", "Q", 2, refused_white);
    const auto entries = transport.entries();
    // One entry for the refused pass and one for the colour that was withheld because of it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].operation,
              "system_print_job job=\"Shirt\" queue=Q — white-only layer 1/2 (ArInk=WhiteOnly)");
    // None stands for a pass without an exit code.
    EXPECT_EQ(entries[0].result, "REFUSED exit=None: not accepting jobs");
    EXPECT_EQ(entries[0].direction, "NONE") << "a pass with no command line sent nothing";
    // The accepted count leaves out the refused layer, so a refusal of the first one reads 0.
    EXPECT_EQ(entries[1].result,
              "NOT SUBMITTED: white-only layer 1 of 2 was refused, so colour was not sent. 0 white layer(s) "
              "were accepted before it.");

    // Hands the error back unchanged after writing it to both logs, so a caller can log and return
    // in one step.
    const AppError error = log_failed_send(reports, "Shirt", "Q", AppError::not_found("job 'x'"));
    EXPECT_EQ(error.message(), "Not found: job 'x'");
    EXPECT_EQ(transport.entries().back().operation, "system_print_job job=\"Shirt\" queue=Q — NOT SUBMITTED");
    EXPECT_EQ(transport.entries().back().result, "ERROR: Not found: job 'x'");
    // Only the end of the activity line is compared, since text that this test does not fix stands
    // before it.
    EXPECT_THAT(activity.lines(), ElementsAre(EndsWith(" system_print_job('Shirt'): Not found: job 'x'")));
}

}  // namespace
}  // namespace quorvex::driver_print
