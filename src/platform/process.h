#pragma once
// The one way the program runs an outside tool (CUPS tools, xdg-open, slicers, AI tools).
//
// A tool gets an argument list, never a shell line; its standard input is /dev/null, or a text
// written to it and then closed; standard output and standard error are captured (standard output
// up to a cap when asked); it runs in the C locale (unless asked not to) so that
// parsers of its English output hold; it runs in a process group of its own, and when it outlives its time limit the
// whole group is killed, so a hung tool never holds a worker. Safe from any thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace quorvex::platform {

struct ProcessRequest {
    // A bare name is looked up on $PATH, then in `fallback_dirs`; a name with a "/" is used as is.
    std::string program;
    std::vector<std::string> args;  // after the program name
    std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
    // Administration tools (lpadmin, lpinfo) live in sbin folders that a user's $PATH often lacks.
    std::vector<std::filesystem::path> fallback_dirs{"/usr/sbin", "/sbin"};
    // At the time limit, stop waiting but leave the tool running (a launcher such as xdg-open may
    // stay in the foreground with the program it opened); it is reaped when it ends.
    bool leave_running_at_time_limit = false;
    // Set on top of the inherited environment (after LC_ALL=C, so a caller may override it).
    std::vector<std::pair<std::string, std::string>> env;
    // LC_ALL=C for tools whose output is parsed. A launcher (xdg-open) passes its environment on to
    // the program it opens, which must come up in the user's own language: it keeps ours as it is.
    bool c_locale = true;
    // Written to the tool's standard input, which is then closed (end of file). Without it the
    // standard input is /dev/null. A tool that stops reading early is not an error: the rest is
    // dropped. Secrets belong here rather than in `args`, which every user can read in /proc.
    std::optional<std::string> stdin_text;
    // Keep at most this many bytes of standard output. A tool that writes more is killed with its
    // process group at once, so its output never grows this process past the cap.
    std::optional<std::size_t> max_out_bytes;
};

struct ProcessOutcome {
    std::string out;  // raw bytes of standard output
    std::string err;  // raw bytes of standard error; a time-limit note is appended when stopped
    std::optional<int> exit_code;  // set when the tool ended normally
    std::optional<int> signal;     // set when a signal ended it (SIGKILL after the time limit)
    bool timed_out = false;  // the time limit passed (the tool was stopped, or left running when asked)
    bool out_limit_reached = false;  // standard output went past `max_out_bytes`; the tool was killed

    bool success() const { return exit_code && *exit_code == 0; }
    // "exit status: 1" or "signal: 9".
    std::string status_text() const;
};

// Runs the tool and waits for it. Fails only when it could not be started: the operating
// system's error (no such file when the program was not found or is not executable).
tl::expected<ProcessOutcome, std::error_code> run_process(const ProcessRequest& request);

// Where a bare program name resolves (the lookup run_process uses), if anywhere.
std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::vector<std::filesystem::path>& fallback_dirs);

}  // namespace quorvex::platform
