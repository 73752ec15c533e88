/*
 * Checks how print queues are read, chosen and pointed at another printer through the CUPS
 * command-line tools. Functions that work on plain values come first: USB URIs, swap candidates,
 * queue notes and lpstat job lines. The same queue reading then runs against a private scheduler,
 * and last with tools that are absent or hang. The serial in a device URI tells two printers of
 * one model apart, so it decides which connected printer can take over a queue.
 */
#include "system_print/queue_admin.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(UsbUriSerial, ModelAndSerial) {
    struct Case {
        std::string uri;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // The model is the part before the question mark, and the serial may stand anywhere in the
    // query. The first serial parameter decides: "serial=&serial=X2" gives nothing and not X2. The
    // key must be in lower case and the scheme must be usb; "usb:/" is shorter than that prefix
    // and must be handled as well.
    const std::vector<Case> cases{
        {"usb://EPSON/L800?serial=X1&interface=1", std::pair{"usb://EPSON/L800", "X1"}},
        {"usb://Brother/GT-3?interface=1&serial=Z9", std::pair{"usb://Brother/GT-3", "Z9"}},
        {"usb://EPSON/L800", std::nullopt},
        {"usb://EPSON/L800?serial=&serial=X2", std::nullopt},
        {"usb://EPSON/L800?interface=1", std::nullopt},
        {"usb://EPSON/L800?Serial=X1", std::nullopt},
        {"ipp://host/printers/Q?serial=X1", std::nullopt},
        {"usb:/", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = usb_uri_serial(c.uri);
        // Stops the test on a mismatch, because the comparison below dereferences the expected
        // value whenever a result is present.
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.uri;
        if (r) {
            EXPECT_EQ((std::pair<std::string, std::string>{r->model, r->serial}), *c.expected);
        }
    }
}

TEST(SameModelCandidates, OtherSerialsOfTheExactModelOnly) {
    // The serial "ab" is dropped, as it equals AB apart from case. L1800 is another model, and
    // "junk" has no serial. ABC only begins with AB and is kept, so whole serials are compared.
    // Candidates keep their full URI, extra parameters included.
    const auto c =
        same_model_candidates("usb://EPSON/L800?serial=AB",
                              {"usb://EPSON/L800?serial=ab", "usb://EPSON/L800?serial=AC",
                               "usb://EPSON/L1800?serial=AD", "usb://EPSON/L800?serial=ABC&x=1", "junk"});
    EXPECT_EQ(c, (std::vector<SwapCandidate>{{"usb://EPSON/L800?serial=AC", "AC"},
                                             {"usb://EPSON/L800?serial=ABC&x=1", "ABC"}}));
    // A queue whose own URI has no USB serial has no model to match, so the result is empty even
    // though a printer is connected.
    EXPECT_TRUE(same_model_candidates("ipp://x", {"usb://EPSON/L800?serial=AC"}).empty());
}

TEST(ChooseOsQueue, RefusalsAndNotes) {
    // The rows differ in what is known: idle with a driver, neither state nor driver, disabled,
    // and a state text that is not one of the usual words.
    const std::vector<CupsQueueInfo> queues{{"Brother_GT361", "usb://b", std::nullopt, "idle", "GT-3 driver"},
                                            {"Office", "ipp://o", std::nullopt, std::nullopt, std::nullopt},
                                            {"Halted", "ipp://h", std::nullopt, "disabled", "d"},
                                            {"Odd", "ipp://x", std::nullopt, "Paused by Operator", "d"}};
    // A name of blanks only counts as no selection, but blanks are not trimmed for the lookup:
    // "Office " with its trailing blank is not Office. Case matters too.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"  ", "Invalid input: No OS print queue selected. Pick the queue this job should be submitted to."},
        {"office",
         "Not found: No OS print queue named \"office\" is configured on this machine. Available: "
         "Brother_GT361, Office, Halted, Odd."},
        {"Office ",
         "Not found: No OS print queue named \"Office \" is configured on this machine. Available: "
         "Brother_GT361, Office, Halted, Odd."},
    };
    for (const auto& [name, message] : refusals)
        EXPECT_EQ(choose_os_queue(queues, name).error().message(), message);
    EXPECT_EQ(choose_os_queue({}, "Q").error().message(),
              "Not found: This machine has no OS print queues configured, so there is nothing to submit to. "
              "Add the printer in the operating system's own printer settings first — the system print path "
              "uses the OS/vendor driver, which has to be installed there.");

    // This queue is idle, has a known driver and is one of the two names in the sentence below, so
    // none of the notes applies.
    EXPECT_TRUE(choose_os_queue(queues, "Brother_GT361")->notes.empty());
    const std::string proven =
        "Prints were reported to put ink on media through queues named \"EPSON_L800\" and \"Brother_GT361\". "
        "\"{}\" is a different queue, and nothing has shown that it marks media. Check its first print.";
    // The text is taken by value, so the template can be filled in again for the next name. It
    // must contain the placeholder, since replace throws when the position is past the end.
    auto with = [](std::string text, const std::string& name) {
        return text.replace(text.find("{}"), 2, name);
    };
    // Notes come in a fixed order: state, then the missing proof, then the driver. Halted has a
    // known driver and therefore gets only the first two.
    EXPECT_EQ(choose_os_queue(queues, "Office")->notes,
              (Strings{"The state of queue \"Office\" could not be read, so whether it will accept work "
                       "right now is unknown.",
                       with(proven, "Office"),
                       "The driver behind \"Office\" could not be read, so what it will do with the page "
                       "image is unknown."}));
    EXPECT_EQ(choose_os_queue(queues, "Halted")->notes,
              (Strings{"Queue \"Halted\" is DISABLED (stopped). Sending is refused until the queue is "
                       "resumed in the operating system's printer settings.",
                       with(proven, "Halted")}));
    // A state that is not recognised is quoted as it came and not mapped to a known one.
    EXPECT_EQ(choose_os_queue(queues, "Odd")->notes.front(),
              "Queue \"Odd\" reports state \"Paused by Operator\" — this app did not interpret it; check the "
              "queue in the operating system's printer settings.");
}

TEST(LpstatJobs, JobLines) {
    // A line counts as a job when it starts without a blank and has at least an owner after the
    // id, so Q-9 and the indented continuation are dropped while Q-8 stays without size or date.
    // The size takes a leading plus, so "+12" is 12. A negative number, one too large to hold and
    // a lone plus give no size, but the job is kept and the rest of its line still becomes the
    // submitted text.
    const auto jobs = parse_lpstat_jobs(
        "Q-7                     alice          2048   Mon 15 Dec 2026 10:00:00\nQ-8 "
        "bob\r\nQ-9\n\tcontinuation line\n\nQ-10 carol +12 x\nQ-11 dave -5 y\nQ-12 erin 99999999999999999999 "
        "z\nQ-13 fay + z\n");
    EXPECT_EQ(jobs, (std::vector<SpoolerJob>{{"Q-7", 2048, "Mon 15 Dec 2026 10:00:00"},
                                             {"Q-8", std::nullopt, ""},
                                             {"Q-10", 12, "x"},
                                             {"Q-11", std::nullopt, "y"},
                                             {"Q-12", std::nullopt, "z"},
                                             {"Q-13", std::nullopt, "z"}}));
    json::Writer w;
    w.begin_object();
    // This writes a key with its array, so the caller must have an object open. An unknown size is
    // written as null, whereas a missing date stays an empty string.
    write_spooler_jobs(w, "waiting", {{"Q-7", 2048, "Mon"}, {"Q-8", std::nullopt, ""}});
    w.end_object();
    EXPECT_EQ(w.take(), R"({"waiting":[{"id":"Q-7","sizeBytes":2048,"submitted":"Mon"},)"
                        R"({"id":"Q-8","sizeBytes":null,"submitted":""}]})");
}

TEST(SwitchedQueueMessage, Wording) {
    EXPECT_EQ(switched_queue_message("Q", "BBB", "AAA"),
              "Queue \"Q\" now prints to the connected printer (serial BBB) instead of serial AAA, which is "
              "not plugged in. Check the first print from this printer.");
}

// ---- against the private scheduler -------------------------------------------------------------

TEST(QueueSnapshot, StateAndJobsFromTheRealSpooler) {
    testing::CupsBench cups;
    const auto done = cups.print_job("Plain");
    const auto held1 = cups.hold_job("Plain");
    const auto held2 = cups.hold_job("Plain");

    // The ids passed in are the ones to check for completion. Only the printed job comes back as
    // completed: held1 is still waiting, and Plain-999 was never submitted.
    const auto snap = read_queue_snapshot(cups.settings(), "Plain", {done, held1, "Plain-999"});
    ASSERT_TRUE(snap) << snap.error().message();
    EXPECT_EQ(snap->queue, "Plain");
    EXPECT_EQ(snap->state, "idle");
    EXPECT_EQ(snap->printing_job_id, std::nullopt);
    ASSERT_EQ(snap->pending.size(), 2u);
    // Held jobs count as pending and are listed in the order they were submitted.
    EXPECT_EQ(snap->pending[0].id, held1);
    EXPECT_EQ(snap->pending[1].id, held2);
    EXPECT_TRUE(snap->pending[0].size_bytes.has_value());
    EXPECT_FALSE(snap->pending[0].submitted.empty());
    EXPECT_EQ(snap->completed_ids, Strings{done});
    EXPECT_EQ(snap->error, std::nullopt);

    const auto stopped = read_queue_snapshot(cups.settings(), "Stopped", {});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, "disabled");
    EXPECT_EQ(stopped->message, "reason unknown");
    EXPECT_TRUE(stopped->pending.empty());

    // A queue whose name is a prefix of another's is not read from the other's line.
    cups.add_queue("Pla", "file:///dev/null");
    // Pla is disabled while Plain is idle, so matching on the prefix would show up as the wrong
    // state.
    EXPECT_EQ(read_queue_snapshot(cups.settings(), "Pla", {})->state, "disabled");

    EXPECT_EQ(read_queue_snapshot(cups.settings(), "Nope", {}).error().message(),
              "Not found: CUPS did not report a print queue named \"Nope\".");
    // The same failure as above, wrapped in a sentence that tells the operator that no job has
    // left yet.
    EXPECT_EQ(reread_waiting_jobs(cups.settings(), "Nope").error().message(),
              "Nothing was sent: could not re-read the queue: Not found: CUPS did not report a print queue "
              "named \"Nope\".");
    // The two held jobs; the finished one is no longer counted.
    EXPECT_EQ(reread_waiting_jobs(cups.settings(), "Plain")->size(), 2u);
}

TEST(QueueAdministration, ConnectedPrintersAndRepointOnTheRealSpooler) {
    testing::CupsBench cups;
    cups.add_queue("GT3", "usb://Brother/GT-3?serial=OLD1", {"-E"});
    // The queue points at OLD1, but only NEW2 and an EPSON are connected. The EPSON is given an
    // empty serial on the bus and still has one in its URI, so it appears in device_uris but not
    // in usb_serials.
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=NEW2", "NEW2"}, {"usb://EPSON/L800?serial=E1", ""}});
    const auto held = cups.hold_job("GT3");

    const auto connected = read_connected_printers(cups.settings(), "GT3");
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->usb_serials, Strings{"NEW2"});
    EXPECT_EQ(connected->device_uris,
              (Strings{"usb://Brother/GT-3?serial=NEW2", "usb://EPSON/L800?serial=E1"}));
    ASSERT_TRUE(connected->waiting);
    ASSERT_EQ(connected->waiting->size(), 1u);
    EXPECT_EQ(connected->waiting->front().id, held);
    // For an unknown queue the connected printers are still reported; only the waiting jobs have
    // no value, which differs from an empty list.
    EXPECT_FALSE(read_connected_printers(cups.settings(), "Nope")->waiting.has_value());

    auto no_usb = cups.settings();
    // A missing bus folder gives no result at all, so "could not look" is not mistaken for
    // "nothing is plugged in".
    no_usb.usb_devices_root = cups.root() / "no-such-bus";
    EXPECT_FALSE(read_connected_printers(no_usb, "GT3").has_value());

    ASSERT_TRUE(repoint_queue(cups.settings(), "GT3", "usb://Brother/GT-3?serial=NEW2", "NEW2"));
    const auto queues = discovery::list_cups_queues(cups.settings());
    // Without this flag the loop would pass unnoticed if GT3 were absent from the list.
    bool found = false;
    for (const auto& q : queues) {
        if (q.name == "GT3") {
            found = true;
            EXPECT_EQ(q.device_uri, "usb://Brother/GT-3?serial=NEW2");
        }
    }
    EXPECT_TRUE(found);

    // The real lpadmin rejects this address. The end of the message is its own wording, so only
    // the beginning is compared.
    const auto refused = repoint_queue(cups.settings(), "GT3", "not a uri", "X9");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().message().starts_with("Nothing was sent: CUPS would not point queue \"GT3\" at the "
                                              "connected printer (serial X9): lpadmin: "))
        << refused.error().message();

    // The same rejection, called directly: the general setup message appears here, while
    // repoint_queue words it for the queue and serial concerned.
    const auto admin = run_lpadmin(cups.settings(), {"-p", "GT3", "-v", "not a uri"});
    ASSERT_FALSE(admin);
    EXPECT_TRUE(admin.error().message().starts_with("CUPS refused the printer setup: lpadmin: "))
        << admin.error().message();
    EXPECT_TRUE(
        run_lpinfo(cups.settings(), {"-v", "--bogus-option"}).has_value());  // exit status not looked at
}

TEST(QueueAdministration, ToolsThatCannotStartOrHang) {
    testing::TempDir dir;
    fs::create_directories(dir / "bin");
    // exec replaces the shell with sleep, so stopping the process at the time limit ends the sleep
    // itself and leaves no child holding the output open. The full path is needed because PATH
    // contains only the test folder.
    std::ofstream(dir / "bin/lpstat") << "#!/bin/sh\nexec /bin/sleep 1000\n";
    fs::permissions(dir / "bin/lpstat", fs::perms(0755));
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir / "bin").c_str(), 1);
    discovery::CupsSettings settings;
    settings.tool_fallback_dirs = {};
    // The script sleeps for 1000 seconds, so the calls that use lpstat return promptly only if
    // this limit is applied.
    settings.tool_time_limit = std::chrono::milliseconds(300);
    // An existing folder without USB devices in it: unlike the missing folder in the previous
    // test, it lets read_connected_printers return a value.
    settings.usb_devices_root = dir.path();

    EXPECT_EQ(run_lpinfo(settings, {"-v"}).error().message(),
              "Could not run `lpinfo`: No such file or directory");
    EXPECT_EQ(run_lpadmin(settings, {"-p", "Q"}).error().message(),
              "Could not run `lpadmin`: No such file or directory");
    // The same failure to start as for run_lpadmin, with the assurance added that nothing was
    // sent.
    EXPECT_EQ(repoint_queue(settings, "Q", "usb://x", "S").error().message(),
              "Could not run `lpadmin`: No such file or directory. Nothing was sent.");
    // A hung lpstat gives up at the time limit instead of holding the worker.
    EXPECT_EQ(read_queue_snapshot(settings, "Q", {}).error().message(),
              "Not found: CUPS did not report a print queue named \"Q\".");
    const auto connected = read_connected_printers(settings, "Q");
    ::setenv("PATH", saved.c_str(), 1);
    // lpinfo is absent and lpstat hangs, yet the read as a whole succeeds: the URI list is empty,
    // and the waiting jobs are marked as unread, not as none.
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->device_uris.empty());
    EXPECT_FALSE(connected->waiting.has_value());
}

}  // namespace
}  // namespace quorvex::system_print
