#pragma once
// Small shared operations of everything that talks to a CUPS queue through files or `lp`: the
// checked path of a queue's PPD, quoted PPD values, raw command-file jobs and `lp`'s request id.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "discovery/cups.h"
#include "system_print/command_run_result.h"

namespace quorvex::system_print {

// The PPD file of a queue in the settings' PPD folder. The name is checked first so that it can
// never point outside that folder.
Result<std::filesystem::path> queue_ppd_path(const discovery::CupsSettings& settings, std::string_view queue);

// The text between the double quotes of a PPD value ("\"Clean Nozzle\""), trimmed.
std::optional<std::string> ppd_quoted_value(std::string_view value);

// The error for a "*cupsCommands" line that cannot be read.
AppError printer_command_catalog_error(std::string_view subject, std::string_view line);

// A CUPS command file to send to a queue as a raw job.
struct CommandFileJob {
    std::string queue;
    std::string command;  // the printer command the file carries
    std::filesystem::path file;
};

// lp -d <queue> -o document-format=application/vnd.cups-command <file>
std::vector<std::string> lp_command_args(const CommandFileJob& job);

// Sends the file with `lp`. A refusal by the spooler is a result with success false, not an error;
// errors are a missing file and an `lp` that cannot start.
Result<CommandRunResult> submit_command_file_job(const discovery::CupsSettings& settings,
                                                 const CommandFileJob& job);

// The first word after "request id is " in `lp`'s output ("Q-12").
std::optional<std::string> parse_lp_request_id(std::string_view output);

}  // namespace quorvex::system_print
