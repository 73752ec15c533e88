/*
 * Checks the path from a queue name to a submitted CUPS command file: building the PPD path,
 * taking text out of quoted PPD values, reading the request id from lp output, building the lp
 * arguments, and the submission itself. The string helpers run on tables of inputs, while the
 * submission runs against a private spooler and then against a PATH that holds no lp or a scripted
 * one. A submission has two layers of outcome: an error when lp was never run, and a value with
 * success, exit code and job id once it was.
 */
#include "system_print/command_job.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

TEST(QueuePpdPath, AcceptsPlainNamesAndRefusesEverythingThatCouldLeaveTheFolder) {
    discovery::CupsSettings settings;
    EXPECT_EQ(queue_ppd_path(settings, "Brother_GT-3").value(), fs::path("/etc/cups/ppd/Brother_GT-3.ppd"));
    // Dots alone do not disqualify a name: three of them plus ".ppd" make the ordinary file name
    // "....ppd", which stays inside the folder.
    EXPECT_EQ(queue_ppd_path(settings, "...").value(), fs::path("/etc/cups/ppd/....ppd"));
    settings.ppd_dir = "/tmp/bench/ppd";
    EXPECT_EQ(queue_ppd_path(settings, "Q").value(), fs::path("/tmp/bench/ppd/Q.ppd"));

    // The name is passed as the message prints it, which differs from the input when that holds
    // invalid bytes; the rejected character arrives already quoted and escaped.
    auto refused = [](std::string name, std::string shown) {
        return "Invalid input: \"" + name + "\" is not a valid CUPS queue name (rejected character " + shown +
               "). Queue names hold no spaces, slashes or \"#\", and this one is read as a file name.";
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "Invalid input: No print queue named. Pick the queue to read."},
        {"my queue", refused("my queue", "' '")},
        {"a#b", refused("a#b", "'#'")},
        {"../etc/passwd", refused("../etc/passwd", "'/'")},
        {"a\\b", refused("a\\b", "'\\\\'")},
        {"tab\there", refused("tab\there", "'\\t'")},
        {"bell\x07", refused("bell\x07", "'\\u{7}'")},
        {"caf\xC3\xA9", refused("caf\xC3\xA9", "'\xC3\xA9'")},
        {"bad\xFFname", refused("bad\xEF\xBF\xBDname", "'\xEF\xBF\xBD'")},
        {".", "Invalid input: \".\" is not a queue name."},
        {"..", "Invalid input: \"..\" is not a queue name."},
    };
    for (const auto& [name, message] : cases) {
        const auto r = queue_ppd_path(settings, name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message(), message);
    }
}

TEST(PpdQuotedValue, InnerTextOfOnePairOfQuotes) {
    // Blanks are trimmed outside the quotes and again inside. An empty pair gives an empty string,
    // which stays distinct from nullopt, the answer for anything but exactly one pair. A single
    // quote cannot be opening and closing quote at once.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"\"Clean PrintSelfTestPage\"", "Clean PrintSelfTestPage"},
        {"  \"  padded  \"  ", "padded"},
        {"\"\"", ""},
        {"\"", std::nullopt},
        {"\"a\"b\"", std::nullopt},
        {"bare", std::nullopt},
        {"\"open", std::nullopt},
    };
    for (const auto& [value, inner] : cases) EXPECT_EQ(ppd_quoted_value(value), inner) << value;
}

TEST(LpRequestId, FirstWordAfterThePrefix) {
    // The prefix may follow other lines and leading blanks, but its case must match. In the third
    // row nothing follows the first prefix, so the search moves on to the next line instead of
    // taking "request" as the id.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"request id is Q-12 (1 file(s))\n", "Q-12"},
        {"lp: warning\n   request id is Plain-3 (1 file(s))\n", "Plain-3"},
        {"request id is \nrequest id is Q-4\n", "Q-4"},
        {"Request ID is Q-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [out, id] : cases) EXPECT_EQ(parse_lp_request_id(out), id) << out;
}

TEST(CommandFileJob, ArgumentsAndCatalogError) {
    // The command name does not show up in the arguments: lp gets the queue, the document type and
    // the path, and the command travels inside the file.
    EXPECT_EQ(lp_command_args({"Q", "Clean", "/data/printer-commands/Q-Clean.cmd"}),
              (std::vector<std::string>{"lp", "-d", "Q", "-o", "document-format=application/vnd.cups-command",
                                        "/data/printer-commands/Q-Clean.cmd"}));
    EXPECT_EQ(printer_command_catalog_error("/etc/cups/ppd/Q.ppd", "  *cupsCommands: \"Clean  ").message(),
              "/etc/cups/ppd/Q.ppd has a *cupsCommands line this app could not parse: *cupsCommands: "
              "\"Clean. What that queue declares is therefore UNKNOWN. It is not reported as \"declares "
              "none\", because that would be a claim about the printer drawn from a line nobody could read.");
}

TEST(CommandFileJob, SubmittedToTheRealSpooler) {
    testing::CupsBench cups;
    const fs::path file = cups.root() / "clean.cmd";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before lp reads it.
    std::ofstream(file) << "#CUPS-COMMAND\nClean\n";

    const auto accepted = submit_command_file_job(cups.settings(), {"Plain", "Clean", file});
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_TRUE(accepted->success);
    EXPECT_EQ(accepted->exit_code, 0);
    ASSERT_TRUE(accepted->job_id);
    EXPECT_TRUE(accepted->job_id->starts_with("Plain-"));
    EXPECT_EQ(accepted->argv, lp_command_args({"Plain", "Clean", file}));
    // Nine characters cover {"argv":[ and so pin the first key without depending on the temporary
    // path further on.
    EXPECT_EQ(json::to_text(*accepted).substr(0, 9), R"({"argv":[)");

    // From here on the queue turns jobs away. lp still runs to its end, so the refusal comes back
    // as a value with exit code 1, not as an error.
    cups.run("cupsreject", {"Plain"});
    const auto refused = submit_command_file_job(cups.settings(), {"Plain", "Clean", file});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->exit_code, 1);
    EXPECT_EQ(refused->job_id, std::nullopt);
    EXPECT_NE(refused->stderr_text.find("not accepting jobs"), std::string::npos) << refused->stderr_text;

    // The queue still rejects jobs, yet the outcome is now an error about the file: without a file
    // there is no lp result to report.
    const auto missing =
        submit_command_file_job(cups.settings(), {"Plain", "Clean", cups.root() / "none.cmd"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Not found: The command file " +
                                             (cups.root() / "none.cmd").string() +
                                             " does not exist — nothing was submitted to queue \"Plain\".");
}

TEST(CommandFileJob, LpThatCannotStartOrIsKilled) {
    testing::TempDir dir;
    const fs::path file = dir / "clean.cmd";
    std::ofstream(file) << "#CUPS-COMMAND\nClean\n";
    fs::create_directories(dir / "bin");
    const char* old = std::getenv("PATH");
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir / "bin").c_str(), 1);
    discovery::CupsSettings settings;
    // Without fallback folders lp can come only from PATH, so one installed on this machine is not
    // picked up.
    settings.tool_fallback_dirs = {};

    const auto missing = submit_command_file_job(settings, {"Q", "Clean", file});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Could not run `lp`: No such file or directory. Nothing was submitted to queue \"Q\".");

    // The script prints a request id and then kills itself. Death by signal leaves no exit code,
    // and the printed id is not reported for a run that did not succeed. The shell is named by its
    // full path, since PATH holds only this folder.
    std::ofstream(dir / "bin/lp") << "#!/bin/sh\necho 'request id is Q-9 (1 file(s))'\nkill -9 $$\n";
    fs::permissions(dir / "bin/lp", fs::perms(0755));
    const auto killed = submit_command_file_job(settings, {"Q", "Clean", file});
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->success);
    EXPECT_EQ(killed->exit_code, std::nullopt);
    EXPECT_EQ(killed->job_id, std::nullopt);
    EXPECT_EQ(json::to_text(*killed).find(R"("jobId":null)") != std::string::npos, true);
    // The closing brace in the pattern fixes exitCode and success as the last keys; a missing code
    // is written as null, not left out.
    EXPECT_NE(json::to_text(*killed).find(R"("exitCode":null,"success":false})"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::system_print
