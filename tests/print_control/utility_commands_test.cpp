// The maintenance commands a queue declares, run through a private CUPS scheduler, with the
// transport log, the activity log and the maintenance table of a real database.
#include <fstream>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "base/utf8.h"
#include "db/connection.h"
#include "db/maintenance_repo.h"
#include "db/open.h"
#include "print_control/service.h"
#include "state/app_ctx.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::print_control {
namespace {

namespace fs = std::filesystem;

// A driver whose command files CUPS hands unchanged to the queue's device.
std::string ppd(const std::string& commands_line, const std::string& extra = "") {
    // commands_line goes in as it stands, so a caller passes the whole *cupsCommands line with its
    // line end. An empty string gives a PPD without that keyword, and a value without quotes gives
    // one the app cannot parse. The "-" in *cupsFilter2 stands where a filter program would be
    // named, so no program rewrites the command file.
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: "
           "English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"CMDTEST.PPD\"\n*Manufacturer: \"Quorvex "
           "Test\"\n*Product: \"(Cmd)\"\n*ModelName: \"Command Test\"\n*ShortNickName: \"Command "
           "Test\"\n*NickName: \"Command Test printer\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: "
           "\"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: "
           "\"1\"\n*TTRasterizer: Type42\n*cupsVersion: 2.4\n*cupsModelNumber: 0\n*cupsFilter2: "
           "\"application/vnd.cups-command application/vnd.cups-command 0 -\"\n" +
           commands_line + extra +
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4/A4: \"\"\n*CloseUI: "
           "*PageSize\n*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"0 0 595 "
           "842\"\n*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n";
}

// The order of the members matters: they are destroyed from the last to the first, so the service
// goes before the context it was built on, and the context closes its database before the folder
// holding it is removed.
struct Rig {
    quorvex::testing::CupsBench cups{false};
    quorvex::testing::TempDir data;
    std::unique_ptr<state::AppCtx> ctx;
    std::unique_ptr<PrinterService> service;

    Rig() {
        auto conn = db::open_database(data / "quorvex.db");
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(conn) << conn.error().message();
        ctx = std::make_unique<state::AppCtx>(data.path(), std::move(*conn));
        service = std::make_unique<PrinterService>(ctx->db, ctx->job_actions, ctx->printers,
                                                   ctx->transport_log, ctx->activity_log, cups.settings(),
                                                   platform::DataLayout(data.path()));
    }

    // A queue made from the given PPD through lpadmin, so CUPS keeps it in its own PPD folder.
    void add_queue(const std::string& name, const std::string& text,
                   const std::vector<std::string>& after = {}) {
        const fs::path file = data / (name + ".source.ppd");
        // The unnamed stream is closed at the end of this statement, so the whole PPD is on disk
        // before lpadmin reads it.
        std::ofstream(file) << text;
        cups.add_queue(name, "file:///dev/null", {"-E", "-P", file.string()});
        // These tools run once the queue exists, in the order given, with the queue name as their
        // only argument. cupsdisable leaves a queue that takes jobs but does not process them;
        // cupsreject leaves one that takes no jobs.
        for (const auto& tool : after) cups.run(tool, {name});
    }
    // A PPD the catalogue reads although no queue stands behind it.
    void put_ppd(const std::string& name, const std::string& text) {
        // The text goes straight into the scheduler's PPD folder without passing through lpadmin,
        // so a malformed line arrives exactly as the test wrote it.
        std::ofstream(cups.ppd_dir() / (name + ".ppd")) << text;
    }

    std::vector<models::MaintenanceEvent> events() {
        return db::list_maintenance_event_rows(ctx->db).value();
    }
    std::vector<std::string> activity() { return ctx->activity_log.lines(); }
};

TEST(PrinterCommands, ListsTheDeclaredCommandsOrSaysWhyNot) {
    Rig rig;
    rig.put_ppd("Cleaner", ppd("*cupsCommands: \"Clean PrintSelfTestPage ReportLevels\"\n"));
    // The first line lacks its quotes and the second is well formed. One line that cannot be
    // parsed is enough to refuse the queue; the good one does not make up for it.
    rig.put_ppd("Unreadable", ppd("*cupsCommands: Clean\n*cupsCommands: \"Clean\"\n"));

    const auto list = rig.service->list_printer_commands("Cleaner");
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list->ppd_path, (rig.cups.ppd_dir() / "Cleaner.ppd").string());
    ASSERT_EQ(list->commands.size(), 3u);
    // Commands keep the order of the PPD line, so ReportLevels is at index 2. The file for a
    // command is a fixed header line followed by the command's name on a line of its own.
    EXPECT_EQ(list->commands[2].file_contents, "#CUPS-COMMAND\nReportLevels\n");
    EXPECT_EQ(list->manufacturer, "Quorvex Test");
    // The model is taken from *NickName: *ModelName and *ShortNickName in this PPD both say
    // "Command Test", without "printer".
    EXPECT_EQ(list->model, "Command Test printer");

    // Three different reasons to refuse: a line that cannot be parsed, a queue without a PPD, and
    // a name with a space in it. Each leaves an activity line that ends with the same message the
    // caller gets.
    for (const std::string queue : {"Unreadable", "Nowhere", "a b"}) {
        const auto refused = rig.service->list_printer_commands(queue);
        ASSERT_FALSE(refused) << queue;
        const auto lines = rig.activity();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(
            lines.back().ends_with("list_printer_commands('" + queue + "'): " + refused.error().message()))
            << lines.back();
    }
    // Listing only reads the PPD. The transport log is for attempts to send, so neither the
    // success nor the refusals appear in it.
    EXPECT_TRUE(rig.ctx->transport_log.entries().empty());
}

TEST(PrinterCommands, RefusalsBeforeAnythingIsSent) {
    Rig rig;
    rig.put_ppd("Cleaner", ppd("*cupsCommands: \"Clean PrintSelfTestPage\"\n"));
    // A quoted value of blanks parses, but as an empty list. It has to stay distinct from a
    // missing line and from an unreadable one, since each of the three gets its own message below.
    rig.put_ppd("Blank", ppd("*cupsCommands: \"  \"\n"));
    rig.put_ppd("NoLine", ppd(""));
    rig.put_ppd("Unreadable", ppd("*cupsCommands: Clean\n"));
    const std::string dir = rig.cups.ppd_dir().string();
    struct Case {
        std::string queue, command, message;
    };
    // A command of blanks counts as none given. Any other is compared exactly, without trimming or
    // folding case, so " Clean" and "clean" both miss the declared "Clean". The last two queues
    // have no PPD at all, yet the message is about their names: the name is checked before it is
    // used to build a file path.
    const std::vector<Case> cases{
        {"Cleaner", " ", "Invalid input: No printer command given. Nothing was sent."},
        {"Cleaner", " Clean",
         "Invalid input: Queue \"Cleaner\" does not declare the command \" Clean\". " + dir +
             "/Cleaner.ppd declares: Clean, PrintSelfTestPage. Nothing was sent."},
        {"Cleaner", "clean",
         "Invalid input: Queue \"Cleaner\" does not declare the command \"clean\". " + dir +
             "/Cleaner.ppd declares: Clean, PrintSelfTestPage. Nothing was sent."},
        {"Blank", "Clean",
         "Unsupported: Queue \"Blank\" declares no CUPS maintenance commands — " + dir +
             "/Blank.ppd has a *cupsCommands line that lists nothing. This app offers only what a queue's "
             "PPD declares, so \"Clean\" was NOT sent. Maintenance for that machine lives on its own control "
             "panel and in its vendor's own utility."},
        {"NoLine", "Clean",
         "Unsupported: Queue \"NoLine\" declares no CUPS maintenance commands — " + dir +
             "/NoLine.ppd has no *cupsCommands line. This app offers only what a queue's PPD declares, so "
             "\"Clean\" was NOT sent. Maintenance for that machine lives on its own control panel and in its "
             "vendor's own utility."},
        {"Unreadable", "Clean",
         dir + "/Unreadable.ppd has a *cupsCommands line this app could not parse: *cupsCommands: Clean. "
               "What that queue declares is therefore UNKNOWN. It is not reported as \"declares none\", "
               "because that would be a claim about the printer drawn from a line nobody could read."},
        {"..", "Clean", "Invalid input: \"..\" is not a queue name."},
        {"Q#1", "Clean",
         "Invalid input: \"Q#1\" is not a valid CUPS queue name (rejected character '#'). Queue names hold "
         "no spaces, slashes or \"#\", and this one is read as a file name."},
    };
    for (const auto& c : cases) {
        const auto run = rig.service->run_printer_command(c.queue, c.command);
        ASSERT_FALSE(run) << c.queue << " " << c.command;
        EXPECT_EQ(run.error().message(), c.message);
    }
    // The folder for command files does not exist yet, which shows that every refusal came before
    // a file was written.
    EXPECT_FALSE(fs::exists(rig.data / "printer-commands"));
    EXPECT_TRUE(rig.ctx->transport_log.entries().empty());
    // Unlike a refused listing, a refused run leaves no activity line; the returned error is the
    // only report of it.
    EXPECT_TRUE(rig.activity().empty());
    EXPECT_TRUE(rig.events().empty());
}

TEST(PrinterCommands, AnAcceptedCleanIsLoggedAsAcceptanceOnly) {
    Rig rig;
    // Disabled: the job waits in the queue with the command file as its document.
    rig.add_queue("GT341_A", ppd("*cupsCommands: \"Clean PrintSelfTestPage ReportLevels\"\n"),
                  {"cupsdisable"});

    const auto run = rig.service->run_printer_command("GT341_A", "Clean");
    ASSERT_TRUE(run) << run.error().message();
    ASSERT_TRUE(run->submission.success) << run->submission.stderr_text;
    // The job id is optional because a refused submission has none, as the Refuser queue shows in
    // a later test.
    ASSERT_TRUE(run->submission.job_id);
    const std::string job = *run->submission.job_id;
    EXPECT_TRUE(job.starts_with("GT341_A-")) << job;
    const fs::path file(run->command_file_path);
    EXPECT_EQ(file.parent_path(), rig.data / "printer-commands");
    // The underscore of the queue name becomes a hyphen in the file name, while the lp arguments
    // below keep the real name GT341_A.
    EXPECT_TRUE(file.filename().string().starts_with("GT341-A-Clean-"));
    EXPECT_TRUE(file.filename().string().ends_with("Z.cmd"));
    EXPECT_EQ(read_whole_file(file).value(), "#CUPS-COMMAND\nClean\n");
    // The arguments are compared one by one, so the option and the file path must each be a single
    // argument that needs no shell quoting.
    EXPECT_EQ(run->submission.argv,
              (std::vector<std::string>{"lp", "-d", "GT341_A", "-o",
                                        "document-format=application/vnd.cups-command", file.string()}));

    // The scheduler holds the job with the file's own bytes.
    const std::string number = job.substr(job.rfind('-') + 1);
    // CUPS pads the job number to five digits in the spool file's name: job 7 has its first
    // document in d00007-001. The min() keeps the unsigned subtraction from wrapping when a number
    // has more than five digits. The number was cut at the last hyphen, because a queue name may
    // hold hyphens too.
    const fs::path spooled =
        rig.cups.root() / "spool" /
        ("d" + std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number + "-001");
    // If the spool file cannot be read, the comparison fails with "<missing>" in the output and
    // the test goes on to the log checks.
    EXPECT_EQ(read_whole_file(spooled).value_or("<missing>"), "#CUPS-COMMAND\nClean\n");

    const auto entries = rig.ctx->transport_log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].operation,
              "run_printer_command queue=GT341_A command=Clean — CUPS command file "
              "(document-format=application/vnd.cups-command), issued by the queue's own vendor filter: lp "
              "-d GT341_A -o document-format=application/vnd.cups-command " +
                  file.string());
    // The entry quotes lp's own reply after the job id, and it says ACCEPTED without claiming
    // anything about the printer.
    EXPECT_EQ(entries[0].result, "ACCEPTED job_id=" + job + " (request id is " + job +
                                     " (1 file(s))) — outcome at the printer NOT verifiable by this app");
    EXPECT_EQ(entries[0].interface, "OS_PRINT_QUEUE");
    EXPECT_EQ(entries[0].direction, "OUT");
    // 15 is the 13 characters of "#CUPS-COMMAND" and two line ends; 5 is "Clean". The length is
    // therefore that of the command file, 20 bytes, not of the lp command line.
    EXPECT_EQ(entries[0].length, 15u + 5u);

    ASSERT_TRUE(run->maintenance_event);
    EXPECT_FALSE(run->maintenance_log_error);
    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    // The event handed back is the row as stored, so a caller can show it without reading the
    // table again.
    EXPECT_EQ(events[0], *run->maintenance_event);
    EXPECT_EQ(events[0].event_type, "HEAD_CLEAN");
    EXPECT_EQ(events[0].printer_id, "GT341_A");
    // No person entered this event, so the operator stays empty and the notes say where the event
    // came from.
    EXPECT_FALSE(events[0].operator_name);
    EXPECT_EQ(
        events[0].notes,
        "ISSUED BY THIS APP (not hand-entered): Quorvex handed the CUPS command \"Clean\" to queue "
        "\"GT341_A\" and the CUPS scheduler accepted it into that queue as job " +
            job + ". The command is declared by " + run->ppd_path +
            ". THAT IS THE WHOLE OF WHAT IS KNOWN: acceptance is the scheduler taking the file, not the "
            "vendor filter running it and not the printer acting on it. This app did NOT verify the result "
            "and cannot — run a nozzle check on the machine to see whether anything changed.");

    // The reply's key order and camelCase names are part of what is checked. An absent log error
    // is written as null and not left out, so a reader of the JSON can rely on the key being
    // there.
    const std::string reply = json::to_text(*run);
    EXPECT_TRUE(reply.starts_with("{\"queue\":\"GT341_A\",\"command\":\"Clean\",\"ppdPath\":")) << reply;
    EXPECT_NE(reply.find("\"submission\":{\"argv\":["), std::string::npos);
    EXPECT_TRUE(reply.ends_with(",\"maintenanceLogError\":null}")) << reply;
}

TEST(PrinterCommands, WhatIsRecordedFollowsWhatTheSpoolerSaid) {
    Rig rig;
    // Both queues exist and differ in what the scheduler does: Lower is disabled but still accepts
    // the job, while Refuser turns it away and lp exits with 1.
    rig.add_queue("Lower", ppd("*cupsCommands: \"clean\"\n"), {"cupsdisable"});
    rig.add_queue("Refuser", ppd("*cupsCommands: \"Clean\"\n"), {"cupsreject"});

    // Declared in lower case: run, but not recorded as a head clean.
    const auto lower = rig.service->run_printer_command("Lower", "clean");
    ASSERT_TRUE(lower) << lower.error().message();
    EXPECT_TRUE(lower->submission.success);
    ASSERT_TRUE(lower->maintenance_event);
    EXPECT_EQ(lower->maintenance_event->event_type, "CUSTOM");

    const auto refused = rig.service->run_printer_command("Refuser", "Clean");
    // A refusal by the spooler is a completed run: the call succeeds and the refusal is in
    // submission.success and the exit code. An error is returned when lp cannot be started or is
    // stopped at its time limit.
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_FALSE(refused->submission.success);
    EXPECT_EQ(refused->submission.exit_code, 1);
    EXPECT_FALSE(refused->submission.job_id);
    const auto entries = rig.ctx->transport_log.entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string said(trim_unicode_whitespace(refused->submission.stderr_text));
    EXPECT_FALSE(said.empty());
    // The exit code is written as Some(1) here, and as None when a signal ended lp.
    EXPECT_EQ(entries[1].result, "REFUSED exit=Some(1): " + said);
    EXPECT_EQ(entries[1].direction, "OUT");
    // The refused entry still has direction OUT and the full 20 bytes, because the file was handed
    // to lp even though the spooler did not take it.
    EXPECT_EQ(entries[1].length, 20u);
    ASSERT_TRUE(refused->maintenance_event);
    // The command was "Clean", but only an accepted one is recorded as HEAD_CLEAN.
    EXPECT_EQ(refused->maintenance_event->event_type, "CUSTOM");
    // The note keeps just the first line of the spooler's message, while the transport log above
    // has the whole trimmed text. Without a line break find() gives npos and substr() takes
    // everything.
    EXPECT_EQ(
        refused->maintenance_event->notes,
        "ISSUED BY THIS APP (not hand-entered): Quorvex tried to hand the CUPS command \"Clean\" to queue "
        "\"Refuser\" and the spooler REFUSED it (exit 1). Nothing reached the printer. The spooler said: " +
            said.substr(0, said.find('\n')));

    // A maintenance table that refuses writes: the run is still reported, with the log's error.
    {
        // The inner block gives the lock back before the next run, which needs the same database
        // to write its event.
        auto db = rig.ctx->db.lock();
        // The trigger aborts inserts only, so the table can still be read when the rows are
        // counted at the end.
        ASSERT_TRUE(
            db->execute_batch("CREATE TRIGGER no_log BEFORE INSERT ON maintenance_events BEGIN SELECT "
                              "RAISE(ABORT, 'maintenance log is read-only'); END"));
    }
    const auto unlogged = rig.service->run_printer_command("Lower", "clean");
    ASSERT_TRUE(unlogged) << unlogged.error().message();
    EXPECT_TRUE(unlogged->submission.success);
    // Either the event or the log error is set, not both. The submission is judged on its own,
    // because a failed log write does not undo a job that the scheduler has taken.
    EXPECT_FALSE(unlogged->maintenance_event);
    ASSERT_TRUE(unlogged->maintenance_log_error);
    EXPECT_NE(unlogged->maintenance_log_error->find("maintenance log is read-only"), std::string::npos);
    EXPECT_TRUE(rig.activity().back().ends_with("maintenance log write after clean on Lower: " +
                                                *unlogged->maintenance_log_error));
    // The two rows are from the first Lower run and from Refuser; the run whose insert was aborted
    // added none.
    EXPECT_EQ(rig.events().size(), 2u);
}

// `lp` replaced by scripts on a private PATH: missing, killed, and hung past its time limit.
TEST(PrinterCommands, AnLpThatFailsOrHangsIsNeverReportedAsAcceptedOrRefused) {
    Rig rig;
    // A PPD without a queue is enough here, since the lp that runs is a script and never asks the
    // scheduler.
    rig.put_ppd("Q", ppd("*cupsCommands: \"Clean\"\n"));
    const fs::path bin = rig.data / "bin";
    fs::create_directories(bin);
    const char* old = std::getenv("PATH");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    ::setenv("PATH", bin.c_str(), 1);
    // The rig's service was built with the bench's own settings, so this test needs a second one.
    // The fallback folders are emptied because the system's lp could otherwise be found there
    // although PATH leaves it out. The limit of 300 ms is what appears as "0.3 s" in the message.
    auto settings = rig.cups.settings();
    settings.tool_fallback_dirs = {};
    settings.tool_time_limit = std::chrono::milliseconds(300);
    PrinterService service(rig.ctx->db, rig.ctx->job_actions, rig.ctx->printers, rig.ctx->transport_log,
                           rig.ctx->activity_log, settings, platform::DataLayout(rig.data.path()));
    // The script is written under another name and the inner block closes it before it is made
    // executable. Linux refuses to execute a file that is still open for writing, and the rename
    // then puts the finished script in place of the previous lp in one step.
    auto put_lp = [&](const std::string& script) {
        { std::ofstream(bin / "lp.new") << "#!/bin/sh\n" << script << "\n"; }
        fs::permissions(bin / "lp.new", fs::perms(0755));
        fs::rename(bin / "lp.new", bin / "lp");
    };

    // The private folder is still empty, so lp is not found. Nothing can have been sent, and the
    // message may say so.
    const auto missing = service.run_printer_command("Q", "Clean");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Could not run `lp`: No such file or directory. Nothing was submitted to queue \"Q\".");

    // sleep needs its full path because PATH holds only the private folder. With exec it takes
    // over the script's process, so that the process stopped at the limit is the sleeping one.
    put_lp("exec /bin/sleep 60");
    const auto hung = service.run_printer_command("Q", "Clean");
    ASSERT_FALSE(hung) << json::to_text(hung->submission);
    EXPECT_EQ(hung.error().message(),
              "`lp` did not finish within 0.3 s and was stopped. Whether the command \"Clean\" reached queue "
              "\"Q\" is UNKNOWN — look at the queue before sending it again.");

    // kill is built into the shell, so it works with this PATH. The message is written first, so
    // there is stderr text to report although lp has no exit code.
    put_lp("echo 'lp: going down' >&2\nkill -9 $$");
    const auto killed = service.run_printer_command("Q", "Clean");
    ::setenv("PATH", saved.c_str(), 1);
    // An lp ended by a signal did end, so the run is returned like a refusal, with an empty exit
    // code; the hung one above was an error.
    ASSERT_TRUE(killed) << killed.error().message();
    EXPECT_FALSE(killed->submission.exit_code);

    const auto entries = rig.ctx->transport_log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].operation, "run_printer_command queue=Q command=Clean — NOT SUBMITTED");
    EXPECT_EQ(entries[0].result, "ERROR: " + missing.error().message());
    // lp never started, so the entry has no direction and no bytes.
    EXPECT_EQ(entries[0].direction, "NONE");
    EXPECT_EQ(entries[0].length, 0u);
    // The operation says OUTCOME UNKNOWN and not NOT SUBMITTED, because lp was already running
    // when it was stopped and may have passed the file on.
    EXPECT_EQ(entries[1].operation,
              "run_printer_command queue=Q command=Clean — OUTCOME UNKNOWN (lp stopped at its time limit)");
    EXPECT_EQ(entries[1].result, "ERROR: " + hung.error().message());
    EXPECT_EQ(entries[1].command_class, printer::CommandClass::Maintenance);
    EXPECT_EQ(entries[2].result, "REFUSED exit=None: lp: going down");

    const auto lines = rig.activity();
    // Only the two runs that returned an error write an activity line. The killed run is reported
    // through its submission and adds none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("run_printer_command('Q', 'Clean'): " + missing.error().message()));
    EXPECT_TRUE(lines[1].ends_with("run_printer_command('Q', 'Clean'): " + hung.error().message()));

    // Only the run that ended is in the maintenance log.
    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, "CUSTOM");
    // The words "killed by a signal" take the place of the exit number, as in "(exit 1)" for a
    // normal refusal.
    EXPECT_NE(events[0].notes.find("REFUSED it (exit killed by a signal). Nothing reached the printer. The "
                                   "spooler said: lp: going down"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvex::print_control
