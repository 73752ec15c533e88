// The spooler commands through the real quorvex-web process, against the private scheduler.
#ifdef QUORVEX_WEB_BIN
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// Each test gets its own bench, home directory and web process. Commands go in as JSON through
// call(), and the effects are checked in the reply, in the files under data_dir(), or by a further
// command.
class SpoolerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The tool goes into a subdirectory, so the file it writes, "opened", stays out of the
        // directory placed on PATH.
        fs::create_directories(bin / "bin");
        // The desktop opener cannot run here: a stand-in records what it was asked to open.
        std::ofstream(bin / "bin/xdg-open")
            << "#!/bin/sh\necho \"$*\" > " << (bin / "opened").string() << "\n";
        fs::permissions(bin / "bin/xdg-open", fs::perms(0755));
        web = std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"PATH", (bin / "bin").string() + ":" + std::getenv("PATH")},
                                               {"QUORVEX_LOG", "error"}});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a
        // process that did not start.
        ASSERT_TRUE(web->started());
    }
    // The default body is an empty JSON object, for commands that take no arguments.
    testing::HttpReply call(const std::string& command, const std::string& body = "{}") {
        return web->ipc(command, body);
    }
    // Where the process keeps its files, under the home directory it was started with; tests read
    // the results from there.
    fs::path data_dir() const { return home.path() / std::string(platform::bundle_identifier); }

    testing::CupsBench cups;
    testing::TempDir home, bin;
    // Declared last and so destroyed first: the process goes before its directories and the bench
    // are removed.
    std::unique_ptr<testing::WebProcess> web;
};

TEST_F(SpoolerCommands, ListAndStatus) {
    const auto list = call("list_system_print_queues");
    EXPECT_EQ(list.status, 200);
    // Looks for one complete entry and not the whole body, because the list also holds the bench's
    // other queues.
    EXPECT_NE(
        list.body.find(R"({"name":"Described","deviceUri":"///dev/null","description":"Front desk printer",)"
                       R"("state":"idle","driver":"Local Raw Printer"})"),
        std::string::npos)
        << list.body;
    EXPECT_NE(list.body.find(R"("name":"Stopped")"), std::string::npos);

    const auto held = cups.hold_job("Plain");
    // The second query leaves out jobIds, which is accepted and means that no jobs are asked
    // about.
    const auto status = call("spooler_status", R"({"queries":[{"queue":"Plain","jobIds":[")" + held +
                                                   R"("]},)"
                                                   R"({"queue":"Nope"}]})");
    EXPECT_EQ(status.status, 200) << status.body;
    // The match stops after the job's id, leaving the remaining fields of the job open.
    EXPECT_NE(
        status.body.find(
            R"({"queue":"Plain","state":"idle","printingJobId":null,"message":null,"pending":[{"id":")" +
            held + "\""),
        std::string::npos)
        << status.body;
    EXPECT_NE(status.body.find(R"({"queue":"Nope","state":"unknown")"), std::string::npos);

    // A refused command gives status 400 with the message as a JSON string, hence the outer quotes
    // and the escaped inner ones.
    const auto refused = call("spooler_status", R"({"queries":[{"queue":"-x"}]})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"("Invalid input: \"-x\" is not a print queue name.")");
}

TEST_F(SpoolerCommands, GarmentQueueSetUpAndModel) {
    cups.set_usb_printers({{"usb://Brother/GT-3?serial=GT3A", ""}});
    const auto added = call("add_gt3_queue");
    EXPECT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(added.body, R"("Brother_GT3")");

    // askAgain may be null, as here, or left out, as in the later call.
    const auto check = call("check_printer_setup", R"({"queue":"Brother_GT3","askAgain":null})");
    EXPECT_EQ(check.status, 200) << check.body;
    // The expected text is exactly 80 characters long, so a different queue name or serial means
    // changing the number too. The list of choices is cut off on purpose.
    EXPECT_EQ(check.body.substr(0, 80),
              R"({"notes":[],"question":{"queue":"Brother_GT3","serial":"GT3A","choices":[{"mode")");

    const auto remembered =
        call("remember_printer_model", R"({"queue":"Brother_GT3","serial":"GT3A","mode":"GT381"})");
    EXPECT_EQ(remembered.status, 200) << remembered.body;
    EXPECT_EQ(remembered.body,
              R"("Queue \"Brother_GT3\" is now set up for the GT-381 (serial GT3A): with white ink.")");
    // Compares the stored file byte for byte: the serial is the key, the indent is two spaces, and
    // there is no newline at the end.
    std::ifstream in(data_dir() / "printer-models.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\n  \"GT3A\": \"GT381\"\n}");
    // The same check asked for the model before; now it finds GT3A in the file and has no question
    // left.
    EXPECT_EQ(call("check_printer_setup", R"({"queue":"Brother_GT3"})").body,
              R"({"notes":[],"question":null,"swap":null})");

    const auto again = call("add_gt3_queue");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, R"("Invalid input: This GT-3 already has a print queue.")");
}

TEST_F(SpoolerCommands, SwitchRefusalAndPrinterSettings) {
    const auto r = call("switch_queue_printer", R"({"queue":"Plain","serial":"X","clear":[]})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"("Invalid input: Queue \"Plain\" is not a USB queue.")");

    // A command that succeeds without a result answers with JSON null and status 200, not with an
    // empty body.
    const auto opened = call("open_printer_settings");
    EXPECT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.body, "null");
    std::ifstream in(bin / "opened");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "http://localhost:631/printers/");
}

TEST_F(SpoolerCommands, MaintenanceCommandsOfAQueue) {
    // Disabled, so the accepted command file waits in the queue.
    cups.add_queue("Cleaner", "file:///dev/null",
                   {"-E", "-P", testing::fixture_path("cups/commands.ppd").string()});
    cups.run("cupsdisable", {"Cleaner"});
    // The replies quote this path, so the expected texts below are built around it.
    const std::string ppd = (cups.ppd_dir() / "Cleaner.ppd").string();

    const auto list = call("list_printer_commands", R"({"queue":"Cleaner"})");
    EXPECT_EQ(list.status, 200) << list.body;
    // Compared in full. Each command's file is the #CUPS-COMMAND line followed by the command
    // name; inside the raw string \n stays two characters, just as JSON writes a line break.
    EXPECT_EQ(
        list.body,
        R"({"queue":"Cleaner","ppdPath":")" + ppd +
            R"(","commands":[{"command":"Clean","fileContents":"#CUPS-COMMAND\nClean\n"},)"
            R"({"command":"PrintSelfTestPage","fileContents":"#CUPS-COMMAND\nPrintSelfTestPage\n"},)"
            R"({"command":"ReportLevels","fileContents":"#CUPS-COMMAND\nReportLevels\n"}],)"
            R"("declaresCommandsLine":true,"manufacturer":"Quorvex Test","model":"Command Test printer",)"
            R"("vendorUtilities":[],"mechanism":"lp (CUPS command-line spooler client), )"
            R"(document-format=application/vnd.cups-command"})");

    const auto run = call("run_printer_command", R"({"queue":"Cleaner","command":"Clean"})");
    EXPECT_EQ(run.status, 200) << run.body;
    // rfind with position 0 only matches at the start, so this is a prefix test. It ends at
    // "Cleaner-Clean-" and leaves open how the command file's name continues.
    EXPECT_EQ(run.body.rfind(R"({"queue":"Cleaner","command":"Clean","ppdPath":")" + ppd +
                                 R"(","commandFilePath":")" +
                                 (data_dir() / "printer-commands/Cleaner-Clean-").string(),
                             0),
              0u)
        << run.body;
    // Success means that the spooler accepted the file, not that the printer did anything: the
    // queue is disabled and nothing has been printed.
    EXPECT_NE(run.body.find(R"("success":true},"maintenanceEvent":{)"), std::string::npos) << run.body;
    // Running Clean also records a HEAD_CLEAN maintenance event, and the null error shows that it
    // was logged.
    EXPECT_NE(run.body.find(R"("HEAD_CLEAN")"), std::string::npos);
    EXPECT_NE(run.body.find(R"("maintenanceLogError":null})"), std::string::npos);
    const auto events = call("list_maintenance_events");
    // The reply holds the quotes around Clean as JSON escapes, a backslash and a quote, which
    // takes three backslashes and a quote in an ordinary C++ literal.
    EXPECT_NE(events.body.find(
                  "ISSUED BY THIS APP (not hand-entered): Quorvex handed the CUPS command \\\"Clean\\\""),
              std::string::npos)
        << events.body;

    // Three different stages refuse here: a command that the queue's PPD does not declare, an
    // empty queue name, and a body without the required key. The last one fails while the
    // arguments are read, so its text names the command and the key.
    const struct {
        std::string body, reply;
    } refusals[] = {
        {R"({"queue":"Cleaner","command":"Purge"})",
         R"("Invalid input: Queue \"Cleaner\" does not declare the command \"Purge\". )" + ppd +
             R"( declares: Clean, PrintSelfTestPage, ReportLevels. Nothing was sent.")"},
        {R"({"queue":"","command":"Clean"})",
         R"("Invalid input: No print queue named. Pick the queue to read.")"},
        {R"({"queue":"Cleaner"})",
         "\"invalid args `command` for command `run_printer_command`: command run_printer_command missing "
         "required key command\""},
    };
    for (const auto& r : refusals) {
        const auto reply = call("run_printer_command", r.body);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, r.reply);
    }
}

// The printer check reads the USB bus under QUORVEX_SYSFS_ROOT, as discovery does: the queue is
// re-pointed only at a printer that bus lists.
TEST(SpoolerSysfsRoot, TheSwitchReadsTheBusItIsPointedAt) {
    testing::CupsBench cups;
    cups.add_queue("L800", "usb://EPSON/L800?serial=AAA", {"-E"});
    // CUPS offers BBB from the start; what changes during the test is only the separate bus in
    // sys.
    cups.set_usb_printers({{"usb://EPSON/L800?serial=BBB", ""}});
    testing::FakeSysfs sys;
    testing::TempDir home;
    // Each call starts a new process on the same home directory and the same fake bus.
    auto start = [&] {
        return std::make_unique<testing::WebProcess>(
            QUORVEX_WEB_BIN, home.path(),
            std::map<std::string, std::string>{{"QUORVEX_SYSFS_ROOT", sys.root().string()},
                                               {"QUORVEX_LOG", "error"}});
    };
    const std::string request = R"({"queue":"L800","serial":"BBB","clear":[]})";
    {
        // The scope ends the first process before the second one starts on the same home
        // directory.
        auto web = start();
        ASSERT_TRUE(web->started());
        const auto refused = web->ipc("switch_queue_printer", request);
        EXPECT_EQ(refused.status, 400);
        // The fake bus is still empty, so the offer from CUPS alone does not get the queue
        // switched.
        EXPECT_NE(refused.body.find("the printer with serial BBB is not connected"), std::string::npos)
            << refused.body;
    }
    // The serial is the link: it has to equal the BBB in both the request and the URI that CUPS
    // offers.
    sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "1129"}, {"serial", "BBB"}});
    auto web = start();
    ASSERT_TRUE(web->started());
    const auto switched = web->ipc("switch_queue_printer", request);
    EXPECT_EQ(switched.status, 200) << switched.body;
    // Asks the scheduler with lpstat instead of the web process, so the check does not depend on
    // the code under test.
    EXPECT_EQ(cups.run("lpstat", {"-v", "L800"}).out, "device for L800: usb://EPSON/L800?serial=BBB\n");
}

}  // namespace
}  // namespace quorvex::system_print
#endif
