#pragma once
// The record of one run of a spooler tool (`lp` above all): what was run, what it said, how it
// ended and the spooler job it made. Every member is always written; absent ones as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "platform/process.h"

namespace quorvex::system_print {

struct CommandRunResult {
    std::vector<std::string> argv;  // the tool name first
    std::optional<std::string> job_id;
    std::string stdout_text;
    std::string stderr_text;
    std::optional<std::int32_t> exit_code;  // none when a signal ended the tool
    bool success = false;                   // ended normally with code 0
    // Stopped at its time limit: how far it got is not known. Not part of the JSON form.
    bool timed_out = false;

    bool operator==(const CommandRunResult&) const = default;
};

// The record of a finished run: output as lossy UTF-8; no job id (the caller reads it).
CommandRunResult command_run_result(std::vector<std::string> argv, const platform::ProcessOutcome& outcome);

}  // namespace quorvex::system_print

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::CommandRunResult> {
    using R = quorvex::system_print::CommandRunResult;
    static constexpr std::string_view name = "CommandRunResult";
    static constexpr auto fields = std::make_tuple(
        field("argv", &R::argv), field("jobId", &R::job_id), field("stdout", &R::stdout_text),
        field("stderr", &R::stderr_text), field("exitCode", &R::exit_code), field("success", &R::success));
};
