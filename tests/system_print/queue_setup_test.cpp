/*
 * Runs the print queue functions in-process against the scheduler a CupsBench provides, comparing
 * results and error texts and then reading the queue back to see what changed. A typical test sets
 * the connected printers with set_usb_printers, calls one function, and checks the device URI
 * through queue_named. Refusal tests also check that URI and the waiting jobs, because a refused
 * call must leave both as they were. Where a command-line tool has to fail or be absent, the test
 * changes PATH; that variable belongs to the whole process, so it is put back before later tests
 * look up tools.
 */
#include "system_print/queue_setup.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Lists the queues afresh on each call, so it shows the spooler's state at that moment. A missing
// queue gives nullopt; callers that use -> directly rely on having created the queue first.
std::optional<CupsQueueInfo> queue_named(const discovery::CupsSettings& settings, const std::string& name) {
    for (auto& q : discovery::list_cups_queues(settings)) {
        if (q.name == name) return q;
    }
    return std::nullopt;
}

// Puts a directory of stand-in tools in front of PATH for the life of the object.
class PathFront {
public:
    PathFront() : saved_(std::getenv("PATH")) {
        ::setenv("PATH", (dir_.path().string() + ":" + saved_).c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so PATH stops naming the
    // directory before dir_ goes away.
    ~PathFront() { ::setenv("PATH", saved_.c_str(), 1); }
    // The stream is a temporary that closes at the end of its statement, so the script is fully
    // written before it can run. A second call with the same name overwrites the first script,
    // which lets one test change a tool's behaviour halfway.
    void tool(const std::string& name, const std::string& body) {
        std::ofstream(dir_ / name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(dir_ / name, fs::perms(0755));
    }
    const testing::TempDir& dir() const { return dir_; }

private:
    testing::TempDir dir_;
    std::string saved_;
};

TEST(SpoolerStatus, QueriesAreCheckedBeforeAnyToolRuns) {
    discovery::CupsSettings settings;
    // Without fallback directories PATH is the only place left to find a tool, so the bad PATH
    // below really does hide them all.
    settings.tool_fallback_dirs = {};
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);  // a tool run would show as an unreadable queue
    // ids is a count, not a list: q("Q", 51) asks for queue Q with 51 copies of "Q-1". The default
    // of 0 asks for no jobs, so the id is then unused.
    auto q = [](std::string name, std::size_t ids = 0, std::string id = "Q-1") {
        return SpoolerQuery{std::move(name), Strings(ids, id)};
    };
    // Several rows sit one step past a limit: 9 queries where 8 pass, and 51 ids where 50 pass. In
    // the last row a good query comes before a bad one: the whole request is refused and the
    // message names the bad queue.
    const std::vector<std::pair<std::vector<SpoolerQuery>, std::string>> refused{
        {std::vector<SpoolerQuery>(9, q("Q")),
         "Invalid input: At most 8 print queues can be checked at once."},
        {{q("-Q")}, "Invalid input: \"-Q\" is not a print queue name."},
        {{q("my queue")}, "Invalid input: \"my queue\" is not a print queue name."},
        {{q(std::string(128, 'q'))},
         "Invalid input: \"" + std::string(128, 'q') + "\" is not a print queue name."},
        {{q("caf\xC3\xA9")}, "Invalid input: \"caf\xC3\xA9\" is not a print queue name."},
        {{q("")}, "Invalid input: \"\" is not a print queue name."},
        {{q("Q", 51)}, "Invalid input: Those are not print job ids."},
        {{q("Q", 1, "")}, "Invalid input: Those are not print job ids."},
        {{q("Q", 1, "-x")}, "Invalid input: Those are not print job ids."},
        {{q("Ok"), q("bad/name")}, "Invalid input: \"bad/name\" is not a print queue name."},
    };
    for (const auto& [queries, message] : refused) {
        const auto r = spooler_status(settings, queries);
        ASSERT_FALSE(r) << message;
        EXPECT_EQ(r.error().message(), message);
    }
    // The largest request that passes: 8 queries of 50 ids each, with a name that mixes the
    // permitted punctuation. It succeeds although no tool can be found, so a spooler that cannot
    // be read does not fail the call as a whole.
    const auto accepted = spooler_status(settings, std::vector<SpoolerQuery>(8, q("a.B-9@x_y", 50)));
    ::setenv("PATH", saved.c_str(), 1);
    // Checked only after PATH is restored, because a failed ASSERT returns from the test at once.
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->size(), 8u);
}

TEST(SpoolerStatus, EachQueueStateOnTheRealSpooler) {
    testing::CupsBench cups;
    // Plain and Stopped are already on the bench; only the queue that refuses jobs has to be made
    // here.
    cups.add_queue("Rejecting", "file:///dev/null", {"-E"});
    cups.run("cupsreject", {"Rejecting"});
    // One finished and one held job in the same queue, so the answer has to sort the two ids into
    // completed_ids and pending.
    const auto done = cups.print_job("Plain");
    const auto held = cups.hold_job("Plain");
    // The answers are read by index below, so they must come back in the order of the queries.
    const auto r = spooler_status(
        cups.settings(), {{"Plain", {done, held}}, {"Stopped", {}}, {"Rejecting", {}}, {"Nope", {"Nope-1"}}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ((*r)[0].state, "idle");
    ASSERT_EQ((*r)[0].pending.size(), 1u);
    EXPECT_EQ((*r)[0].pending[0].id, held);
    EXPECT_EQ((*r)[0].completed_ids, Strings{done});
    EXPECT_EQ((*r)[1].state, "disabled");
    // Refusing new jobs is separate from being stopped: the queue still counts as idle, and only
    // the message tells that it rejects jobs.
    EXPECT_EQ((*r)[2].state, "idle");
    EXPECT_NE((*r)[2].message.value_or("").find("Rejecting Jobs"), std::string::npos)
        << (*r)[2].message.value_or("");
    // An unknown queue gets an error in its own entry and leaves the other three answers intact.
    // The id asked for, Nope-1, is listed neither as pending nor as completed.
    EXPECT_EQ(
        json::to_text((*r)[3]),
        R"({"queue":"Nope","state":"unknown","printingJobId":null,"message":null,"pending":[],"completedIds":[],)"
        R"("error":"Not found: CUPS did not report a print queue named \"Nope\"."})");
}

TEST(OpenPrinterSettings, OpensTheLocalCupsPageWithTheDesktopOpener) {
    PathFront path;
    // "$*" joins all arguments into one line, so an extra argument would show up in the comparison
    // below.
    path.tool("xdg-open", "echo \"$*\" > " + (path.dir() / "opened").string() + "\nexit 4");
    ASSERT_TRUE(open_printer_settings());  // the opener's exit status is not looked at
    // Read straight after the call, which relies on the opener having finished writing by the time
    // open_printer_settings returns.
    std::ifstream in(path.dir() / "opened");
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, "http://localhost:631/printers/");
}

TEST(OpenPrinterSettings, MissingOpenerIsReported) {
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    // The function takes no settings, so PATH is what the test uses to hide the opener. The result
    // is kept and checked after PATH is back.
    const auto r = open_printer_settings();
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Could not open the printer settings: No such file or directory");
}

// ---- GT-3 queue set-up ------------------------------------------------------------------------

TEST(AddGt3Queue, CreatesAnEnabledUnsharedQueueWithTheDriver) {
    testing::CupsBench cups;
    // In each pair the first string is the device CUPS offers and the second the serial on the USB
    // bus; an empty second string leaves the printer off the bus. The other make comes first to
    // show that it is passed over, and of the two GT-3s the first listed, GT3A, is taken.
    cups.set_usb_printers({{"usb://Other/Thing?serial=O1", "O1"},
                           {"usb://Brother/GT-3?serial=GT3A", "GT3A"},
                           {"usb://Brother/GT-3?serial=GT3B", "GT3B"}});
    const auto name = add_gt3_queue(cups.settings());
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, "Brother_GT3");
    const auto q = queue_named(cups.settings(), "Brother_GT3");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->device_uri, "usb://Brother/GT-3?serial=GT3A");
    EXPECT_EQ(q->driver, "Brother GT-3 test driver");
    EXPECT_EQ(q->state, "idle");
    // Sharing is read from the spooler's own options, since the queue listing used above is not
    // checked for it.
    EXPECT_NE(cups.run("lpoptions", {"-p", "Brother_GT3"}).out.find("printer-is-shared=false"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(cups.ppd_dir() / "Brother_GT3.ppd"));

    // The first GT-3 is always the one found, so a second call refuses.
    EXPECT_EQ(add_gt3_queue(cups.settings()).error().message(),
              "Invalid input: This GT-3 already has a print queue.");
}

TEST(AddGt3Queue, NamesBesideAnExistingQueueAndRefusesToReuseOne) {
    testing::CupsBench cups;
    cups.add_queue("Brother_GT3", "usb://Brother/GT-3?serial=OTHER", {"-E"});
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", "GT3A"}});
    // The plain name is taken by a queue for serial OTHER, so the serial is appended: Brother_GT3
    // plus GT3A gives Brother_GT3_GT3A.
    EXPECT_EQ(add_gt3_queue(cups.settings()).value(), "Brother_GT3_GT3A");

    // This device has no serial to append, so a number is used instead, and the result is
    // Brother_GT3_2.
    cups.set_usb_printers({{"usb://Brother/GT-3?interface=1", ""}});
    EXPECT_EQ(add_gt3_queue(cups.settings()).value(), "Brother_GT3_2");

    // A queue of the name it would make already belongs to another printer: nothing is changed.
    cups.add_queue("Brother_GT3_GT3C", "usb://Brother/GT-3?serial=ELSEWHERE", {"-E"});
    // Brother_GT3 is taken and so is the name with serial GT3C. The function then refuses instead
    // of going on to a number, and the URI check below proves that the other printer's queue was
    // not overwritten.
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3C", "GT3C"}});
    EXPECT_EQ(add_gt3_queue(cups.settings()).error().message(),
              "Invalid input: A print queue named \"Brother_GT3_GT3C\" already exists and belongs to another "
              "printer, so no queue was set up and that queue was not changed. Rename or remove it in the "
              "printer settings (http://localhost:631/printers/), then try again.");
    EXPECT_EQ(queue_named(cups.settings(), "Brother_GT3_GT3C")->device_uri,
              "usb://Brother/GT-3?serial=ELSEWHERE");
}

TEST(AddGt3Queue, NothingConnectedOrNoDriver) {
    {
        // The inner scope destroys this bench before the second one is created.
        testing::CupsBench cups;
        // One character short of "GT-3", so a match on the start of the model name alone would
        // wrongly accept it.
        cups.set_usb_printers({{"usb://Brother/GT-", "x"}});
        EXPECT_EQ(
            add_gt3_queue(cups.settings()).error().message(),
            "Invalid input: No Brother GT-3 is connected by USB. Plug it in, turn it on, then try again.");
    }
    // false gives a bench without the GT-3 driver. The printer is connected this time, so the
    // missing driver is the only reason left to refuse.
    testing::CupsBench cups(false);
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", "GT3A"}});
    EXPECT_EQ(add_gt3_queue(cups.settings()).error().message(),
              "Invalid input: No CUPS driver for the Brother GT-3 is installed (`lpinfo -m` lists none), so "
              "CUPS has nothing to print with. Install a GT-3 driver for CUPS on this system (its PPD with "
              "the filter it names), then try again.");
    // The refusal must not leave a half-made queue behind.
    EXPECT_FALSE(queue_named(cups.settings(), "Brother_GT3"));
}

// ---- queue printer switch ---------------------------------------------------------------------

class SwappedPrinter : public ::testing::Test {
protected:
    // The queue points at serial AAA, which is not connected, while two printers of the same model
    // are. With two candidates the serial has to decide which one is meant.
    void SetUp() override {
        cups.add_queue("L800", "usb://EPSON/L800?serial=AAA", {"-E"});
        cups.set_usb_printers(
            {{"usb://EPSON/L800?serial=BBB", "BBB"}, {"usb://EPSON/L800?serial=CCC", "CCC"}});
    }
    // Asks the spooler each time, so a test sees the stored URI and not what the switch reported.
    std::string uri() { return queue_named(cups.settings(), "L800")->device_uri; }
    testing::CupsBench cups;
    testing::TempDir data;
};

TEST_F(SwappedPrinter, SwitchesToTheChosenPrinter) {
    // The serial matches without regard to case. The message repeats it as given, bbb, while the
    // queue gets the URI as CUPS offers it, with BBB.
    const auto r = switch_queue_printer(cups.settings(), "L800", "bbb", {});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r,
              "Queue \"L800\" now prints to the connected printer (serial bbb) instead of serial AAA, which "
              "is not plugged in. Check the first print from this printer.");
    EXPECT_EQ(uri(), "usb://EPSON/L800?serial=BBB");
}

TEST_F(SwappedPrinter, ClearsTheAgreedJobsFirst) {
    const auto j1 = cups.hold_job("L800");
    const auto j2 = cups.hold_job("L800");
    // The ids are in a different order from the queue, and L800-999 was never waiting. Neither is
    // an error, and the count in the message covers only the two jobs really cleared.
    const auto r = switch_queue_printer(cups.settings(), "L800", "CCC", {j2, j1, "L800-999"});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->ends_with(
        "Check the first print from this printer. 2 waiting job(s) for the old printer were cleared."));
    EXPECT_EQ(uri(), "usb://EPSON/L800?serial=CCC");
    EXPECT_TRUE(reread_waiting_jobs(cups.settings(), "L800")->empty());
}

TEST_F(SwappedPrinter, RefusalsChangeNothing) {
    // This job stays waiting through all the cases, which share one bench; that works because no
    // case may change anything.
    const auto j1 = cups.hold_job("L800");
    struct Case {
        std::string queue, serial;
        Strings clear;
        std::string message;
    };
    // The first case does not list the waiting job, so the switch stops for a job the user has not
    // agreed to clear. The DDD and AAA cases do list it, which leaves the serial as the reason.
    // AAA is the queue's own printer and is refused because it is not connected. A queue name of
    // one blank counts as no queue selected.
    const std::vector<Case> cases{
        {"L800",
         "BBB",
         {},
         "Invalid input: Nothing was changed or sent: job " + j1 +
             " arrived in queue \"L800\" after you were asked. Send again to see it."},
        {"L800",
         "DDD",
         {j1},
         "Invalid input: Nothing was changed or sent: the printer with serial DDD is not connected as "
         "another L800 any more."},
        {"L800",
         "AAA",
         {j1},
         "Invalid input: Nothing was changed or sent: the printer with serial AAA is not connected as "
         "another L800 any more."},
        {"Plain", "BBB", {}, "Invalid input: Queue \"Plain\" is not a USB queue."},
        {" ",
         "BBB",
         {},
         "Invalid input: No OS print queue selected. Pick the queue this job should be submitted to."},
    };
    for (const auto& c : cases) {
        const auto r = switch_queue_printer(cups.settings(), c.queue, c.serial, c.clear);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // Offered by CUPS but gone from the USB bus.
    cups.set_usb_printers({{"usb://EPSON/L800?serial=BBB", ""}});
    // An offer from CUPS is not enough: the serial must also be on the USB bus at the time of the
    // switch.
    EXPECT_TRUE(switch_queue_printer(cups.settings(), "L800", "BBB", {j1})
                    .error()
                    .message()
                    .find("BBB is not connected") != std::string::npos);
    // A bus that cannot be read is reported differently from a bus without the printer, so the
    // user is not told that the printer is unplugged when nobody could look.
    auto no_usb = cups.settings();
    no_usb.usb_devices_root = cups.root() / "absent";
    EXPECT_EQ(switch_queue_printer(no_usb, "L800", "BBB", {j1}).error().message(),
              "Could not read the USB printers, so nothing was changed.");
    // Several of the refused calls had permission to clear j1, yet it is still waiting: the checks
    // have to come before any job is cancelled, as a cancelled job cannot be brought back.
    EXPECT_EQ(uri(), "usb://EPSON/L800?serial=AAA");
    EXPECT_EQ(reread_waiting_jobs(cups.settings(), "L800")->size(), 1u);
}

TEST_F(SwappedPrinter, JobThatNeverLeavesTheQueueStopsTheSwitch) {
    const auto j1 = cups.hold_job("L800");
    PathFront path;
    // Success from cancel therefore does not count as proof; the queue has to be read again before
    // it is switched.
    path.tool("cancel", "exit 0");  // accepts, but the spooler keeps the job
    const auto r = switch_queue_printer(cups.settings(), "L800", "BBB", {j1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Nothing was sent: job " + j1 +
                                       " is still in queue \"L800\", so it was not switched. Clear it in the "
                                       "printer settings (http://localhost:631/printers/), then send again.");
    EXPECT_EQ(uri(), "usb://EPSON/L800?serial=AAA");

    path.tool("cancel", "echo 'cancel: Forbidden' >&2; exit 1");
    EXPECT_EQ(switch_queue_printer(cups.settings(), "L800", "BBB", {j1}).error().message(),
              "Nothing was sent: job " + j1 + " could not be cleared: cancel: Forbidden");
}

// ---- printer setup check ----------------------------------------------------------------------

class SetupCheck : public ::testing::Test {
protected:
    // The queue belongs to serial GT3A and uses the GT-3 driver. No printer is connected here;
    // each test decides whether GT3A is plugged in.
    void SetUp() override {
        cups.add_queue("GT3", "usb://Brother/GT-3?serial=GT3A", {"-E", "-m", "quorvex/brother-gt3.ppd"});
    }
    // Turns success and failure alike into one string, so a test can compare the whole answer at
    // once, including the fields that should be null.
    std::string check(bool ask_again) {
        const auto r =
            check_printer_setup(cups.settings(), platform::DataLayout(data.path()), "GT3", ask_again);
        return r ? json::to_text(*r) : "error: " + r.error().message();
    }
    testing::CupsBench cups;
    testing::TempDir data;
};

// The order of the entries and of their fields matters, because the test compares JSON text and
// not parsed values.
constexpr const char* all_choices =
    R"([{"mode":"GT361","label":"GT-361","white":true},{"mode":"GT341","label":"GT-341","white":false},)"
    R"({"mode":"GT381","label":"GT-381","white":true}])";

TEST_F(SetupCheck, ConnectedPrinterAsksForAnUnknownModelOnly) {
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", "GT3A"}});
    const std::string question =
        std::string(R"({"notes":[],"question":{"queue":"GT3","serial":"GT3A","choices":)") + all_choices +
        R"(},"swap":null})";
    EXPECT_EQ(check(false), question);
    // The file maps a serial to a model. Once GT3A is in it the question disappears, and only
    // ask_again brings it back.
    std::ofstream(data / "printer-models.json") << R"({"GT3A": "GT361"})";
    EXPECT_EQ(check(false), R"({"notes":[],"question":null,"swap":null})");
    EXPECT_EQ(check(true), question);
    // A queue that does not exist gives an empty answer and no error, even when asked to ask
    // again.
    EXPECT_EQ(
        json::to_text(
            check_printer_setup(cups.settings(), platform::DataLayout(data.path()), "Nope", true).value()),
        R"({"notes":[],"question":null,"swap":null})");
}

TEST_F(SetupCheck, UnpluggedPrinterWithTwoOfTheSameModelOffersASwitch) {
    cups.set_usb_printers(
        {{"usb://Brother/GT-3?serial=GT3B", "GT3B"}, {"usb://Brother/GT-3?serial=GT3C", "GT3C"}});
    std::ofstream(data / "printer-models.json") << R"({"GT3B": "GT341"})";
    const auto job = cups.hold_job("GT3");
    // ask_again is true, yet no question comes back: the queue's own printer is absent, so the
    // swap has to be settled first.
    const auto r = check_printer_setup(cups.settings(), platform::DataLayout(data.path()), "GT3", true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->notes.empty());
    EXPECT_FALSE(r->question);
    ASSERT_TRUE(r->swap);
    EXPECT_EQ(r->swap->from_serial, "GT3A");
    ASSERT_EQ(r->swap->candidates.size(), 2u);
    EXPECT_EQ(r->swap->candidates[0].serial, "GT3B");
    // The label comes from the remembered model of GT3B, GT341. GT3C is not in the file, so its
    // model stays empty.
    EXPECT_EQ(r->swap->candidates[0].model, "GT-341 — CMYK only, no white");
    EXPECT_EQ(r->swap->candidates[1].model, std::nullopt);
    // The waiting jobs are part of the offer, since switch_queue_printer needs the ids the user
    // agreed to clear.
    ASSERT_EQ(r->swap->waiting.size(), 1u);
    EXPECT_EQ(r->swap->waiting[0].id, job);
    // With two candidates the check only offers; the queue still points at the old printer.
    EXPECT_EQ(queue_named(cups.settings(), "GT3")->device_uri, "usb://Brother/GT-3?serial=GT3A");
}

TEST_F(SetupCheck, UnpluggedPrinterWithOneOfTheSameModelIsRepointed) {
    // One candidate and no waiting jobs leave nothing to choose, so the check switches the queue
    // itself and reports it as a note. GT3B has a remembered model, so no question follows.
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3B", "GT3B"}});
    std::ofstream(data / "printer-models.json") << R"({"GT3B": "GT361"})";
    EXPECT_EQ(
        check(false),
        R"({"notes":["Queue \"GT3\" now prints to the connected printer (serial GT3B) instead of serial GT3A, )"
        R"(which is not plugged in. Check the first print from this printer."],"question":null,"swap":null})");
    EXPECT_EQ(queue_named(cups.settings(), "GT3")->device_uri, "usb://Brother/GT-3?serial=GT3B");
}

TEST_F(SetupCheck, UnreadableJobsOfAnUnpluggedPrinterAreAnError) {
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3B", "GT3B"}});
    PathFront path;
    // Fails only for the exact arguments "-o GT3" and hands the rest to the real lpstat. The
    // absolute path is needed: a lookup through PATH would find this script again and loop
    // forever.
    path.tool("lpstat", "case \"$*\" in '-o GT3') exit 1;; esac\nexec /usr/bin/lpstat \"$@\"");
    // With the same single candidate the previous test switched the queue without asking. Here the
    // job list is unreadable, which must not be taken for an empty one, or jobs meant for the old
    // printer would come out on the new one.
    EXPECT_EQ(check(false),
              "error: Invalid input: Nothing was sent: queue \"GT3\" is set up for the printer with serial "
              "GT3A, which is not connected, and the jobs waiting in that queue could not be read, so it was "
              "not switched to the connected printer (serial GT3B). Check it in the printer settings "
              "(http://localhost:631/printers/), then send again.");
}

}  // namespace
}  // namespace quorvex::system_print
