// The maintenance commands a CUPS queue declares: listed from its PPD, handed to it as a command
// file through `lp`, and logged with exactly what the spooler said.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/maintenance_repo.h"
#include "print_control/service.h"
#include "state/app_ctx.h"
#include "system_print/command_job.h"
#include "system_print/printer_commands.h"

namespace quorvex::print_control {
namespace {

namespace fs = std::filesystem;
using system_print::CommandRunResult;

// Appears only in the transport-log text below; the arguments `lp` was really run with are logged
// beside it from `run->argv`.
constexpr std::string_view command_document_format = "application/vnd.cups-command";
// Opens both the accepted and the refused maintenance text, so these entries can be told from ones
// a person typed in.
constexpr std::string_view issued_by_app = "ISSUED BY THIS APP (not hand-entered):";

// The separator is written only once `out` holds text: "a" and "b" with ", " give "a, b", and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += sep;
        out += item;
    }
    return out;
}

// Gives "Some(1)" for exit code 1 and "None" for a run without one, which `event_description`
// words as "killed by a signal".
std::string exit_form(const std::optional<std::int32_t>& code) {
    return code ? fmt::format("Some({})", *code) : std::string("None");
}

// Skips blank lines, so "\n  \nlp: error\n" gives "lp: error". When there is no text at all a
// fixed phrase is returned, which keeps the sentence it is put into complete.
std::string first_stderr_line(std::string_view text) {
    // `<=` lets empty text, or text ending in a newline, through for one last empty line: `substr`
    // at exactly `size()` is valid, and the missing newline then ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const auto nl = text.find('\n', start);
        const auto line = trim_unicode_whitespace(
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (!line.empty()) return std::string(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return "nothing on stderr";
}

// The maintenance-log text of a run the spooler answered.
std::string event_description(const CommandRunResult& run, std::string_view command, std::string_view queue,
                              std::string_view ppd_path) {
    // Two cases are enough because a run that timed out has already left `run_printer_command`, so
    // a false `success` can be worded as a refusal here.
    if (run.success) {
        const std::string job = run.job_id ? fmt::format(" as job {}", *run.job_id) : " (no job id reported)";
        return fmt::format(
            "{} Quorvex handed the CUPS command \"{}\" to queue \"{}\" and the CUPS scheduler accepted it "
            "into that queue{}. The command is declared by {}. THAT IS THE WHOLE OF WHAT IS KNOWN: "
            "acceptance is the scheduler taking the file, not the vendor filter running it and not the "
            "printer acting on it. This app did NOT verify the result and cannot — run a nozzle check on the "
            "machine to see whether anything changed.",
            issued_by_app, command, queue, job, ppd_path);
    }
    return fmt::format(
        "{} Quorvex tried to hand the CUPS command \"{}\" to queue \"{}\" and the spooler REFUSED it (exit "
        "{}). Nothing reached the printer. The spooler said: {}",
        issued_by_app, command, queue, run.exit_code ? std::to_string(*run.exit_code) : "killed by a signal",
        first_stderr_line(run.stderr_text));
}

}  // namespace

// The PPD is read again on each call, through the same reader as `run_printer_command`, so a
// command listed here is judged by the same rules when it is sent.
Result<system_print::PrinterCommandList> PrinterService::list_printer_commands(std::string_view queue) {
    auto catalog = system_print::read_printer_command_catalog(cups_, queue);
    if (!catalog) {
        state::push_activity_log(
            activity_log_, fmt::format("list_printer_commands('{}'): {}", queue, catalog.error().message()));
        return fail(catalog.error());
    }
    return system_print::printer_command_list(*catalog);
}

// Checks the command against the PPD, writes the command file, runs `lp`, then logs the run and
// stores a maintenance event. A refusal by the spooler is a normal reply with `submission.success`
// false; an error means the request stopped earlier or its outcome is unknown.
Result<RunPrinterCommandReply> PrinterService::run_printer_command(std::string_view queue,
                                                                   std::string_view command) {
    // Taken on entry, before the PPD is read, and used to name the command file.
    const auto started = std::chrono::system_clock::now();
    auto catalog = system_print::read_printer_command_catalog(cups_, queue);
    if (!catalog) return fail(catalog.error());
    if (trim_unicode_whitespace(command).empty()) {
        return fail(AppError::invalid_input("No printer command given. Nothing was sent."));
    }
    // An empty list gets its own answer, because the check below would end in "declares:" with
    // nothing after it. The flag tells a PPD without the line from one whose line is empty.
    if (catalog->commands.empty()) {
        const std::string detail = catalog->declares_commands_line
                                       ? "has a *cupsCommands line that lists nothing"
                                       : "has no *cupsCommands line";
        return fail(AppError::unsupported(
            fmt::format("Queue \"{}\" declares no CUPS maintenance commands — {} {}. This app offers only "
                        "what a queue's PPD declares, so \"{}\" was NOT sent. Maintenance for that machine "
                        "lives on its own control panel and in its vendor's own utility.",
                        queue, catalog->ppd_path, detail, command)));
    }
    // An exact comparison, with no trimming or case folding: where the PPD declares "Clean", both
    // "clean" and " Clean" are refused. Past this point `command` is word for word one of the
    // PPD's own entries, and only then is it written to a file.
    if (std::find(catalog->commands.begin(), catalog->commands.end(), command) == catalog->commands.end()) {
        return fail(AppError::invalid_input(fmt::format(
            "Queue \"{}\" does not declare the command \"{}\". {} declares: {}. Nothing was sent.", queue,
            command, catalog->ppd_path, join(catalog->commands, ", "))));
    }

    const std::string contents = system_print::command_file_contents(command);
    const fs::path folder = layout_.printer_commands();
    const fs::path file = folder / system_print::command_file_name(queue, command, started);

    // A failure before or while handing the file over: nothing is known to have reached the queue.
    auto unsent = [&](const AppError& error, std::string_view label) -> AppError {
        // Logs to both logs and hands the same error back, so a caller can wrap it in `fail` at
        // once. The direction is "NONE" with zero bytes even after a timeout; there the label
        // carries the doubt.
        printer::record_transport_event(
            transport_log_, printers_,
            fmt::format("run_printer_command queue={} command={} — {}", queue, command, label),
            printer::CommandClass::Maintenance, "ERROR: " + error.message(), "OS_PRINT_QUEUE", "NONE", 0);
        state::push_activity_log(activity_log_, fmt::format("run_printer_command('{}', '{}'): {}", queue,
                                                            command, error.message()));
        return error;
    };

    // The `error_code` form reports a failure instead of throwing, and a folder that already
    // exists is no error.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return fail(unsent(AppError::io(fmt::format("{}: {}", lossy_utf8(folder.string()), ec.message())),
                           "NOT SUBMITTED"));
    }
    // The file has to be in place before the job below names it to `lp`.
    if (auto written = write_file_atomic(file, contents, OnExisting::Replace); !written) {
        return fail(
            unsent(AppError::io(fmt::format("{}: {}", lossy_utf8(file.string()), written.error().text())),
                   "NOT SUBMITTED"));
    }
    system_print::CommandFileJob job{std::string(queue), std::string(command), file};
    auto run = system_print::submit_command_file_job(cups_, job);
    // Ends the request without a maintenance event. A refusal does not come this way: it arrives
    // as a run with `success` false and goes on to be logged and stored.
    if (!run) return fail(unsent(run.error(), "NOT SUBMITTED"));
    // Must be tested before `success` is read: further down a false `success` is written up as
    // "Nothing reached the printer", which a stopped `lp` cannot back.
    if (run->timed_out) {
        // `lp` may have handed the file over before it was stopped: neither accepted nor refused.
        return fail(
            unsent(AppError::message(fmt::format(
                       "`lp` did not finish within {:g} s and was stopped. Whether the command \"{}\" "
                       "reached queue \"{}\" is UNKNOWN — look at the queue before sending it again.",
                       std::chrono::duration<double>(cups_.tool_time_limit).count(), command, queue)),
                   "OUTCOME UNKNOWN (lp stopped at its time limit)"));
    }

    // Exit code 1 with "lp: error" on stderr reads "REFUSED exit=Some(1): lp: error"; an accepted
    // run without an id reads "ACCEPTED job_id=not reported (...)".
    const std::string result =
        run->success
            ? fmt::format("ACCEPTED job_id={} ({}) — outcome at the printer NOT verifiable by this app",
                          run->job_id.value_or("not reported"), trim_unicode_whitespace(run->stdout_text))
            : fmt::format("REFUSED exit={}: {}", exit_form(run->exit_code),
                          trim_unicode_whitespace(run->stderr_text));
    printer::record_transport_event(
        transport_log_, printers_,
        fmt::format("run_printer_command queue={} command={} — CUPS command file (document-format={}), "
                    "issued by the queue's own vendor filter: {}",
                    queue, command, command_document_format, join(run->argv, " ")),
        printer::CommandClass::Maintenance, result, "OS_PRINT_QUEUE", "OUT", contents.size());

    RunPrinterCommandReply reply;
    reply.queue = std::string(queue);
    reply.command = std::string(command);
    reply.ppd_path = catalog->ppd_path;
    reply.command_file_path = lossy_utf8(file.string());
    reply.command_file_contents = contents;
    reply.mechanism = std::string(system_print::command_mechanism);

    models::MaintenanceEvent event;
    event.id = new_uuid_v4();
    // Only an accepted "Clean" counts as a head clean. A refused one, or another command, is still
    // stored, but as "CUSTOM".
    event.event_type = run->success && command == "Clean" ? "HEAD_CLEAN" : "CUSTOM";
    event.notes = event_description(*run, command, queue, catalog->ppd_path);
    event.printer_id = std::string(queue);
    event.occurred_at = now_rfc3339();
    // A failed insert does not fail the call, since the command has already been put to the
    // spooler and an error would read as if it had not. The reply carries either the stored event
    // or the log error.
    if (auto stored = db::insert_maintenance_event_row(db_, event); stored) {
        reply.maintenance_event = std::move(event);
    } else {
        state::push_activity_log(activity_log_, fmt::format("maintenance log write after {} on {}: {}",
                                                            command, queue, stored.error().message()));
        reply.maintenance_log_error = stored.error().message();
    }
    // Moved last, because the log line and the event text above still read `*run`.
    reply.submission = std::move(*run);
    return reply;
}

}  // namespace quorvex::print_control
