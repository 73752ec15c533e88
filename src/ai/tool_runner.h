#pragma once
// The one runner of the AI studio's child processes (the local image tools, the set-up's steps,
// the cloud request's transfer), the local tools' command line and the jobs' scratch folders.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "platform/data_layout.h"

namespace quorvex::ai {

// How often the runner looks at the child, its cancel flag and its progress.
inline constexpr std::chrono::milliseconds tool_poll_interval{200};
// A progress line keeps at most this many characters (not bytes).
inline constexpr std::size_t progress_line_chars = 160;

struct AiToolCommand {
    std::string program;  // a full path; the search path is never used
    std::vector<std::string> args;
    // Added to the child's environment (or its whole environment when `inherit_environment` is
    // false: a transfer given a secret starts from HOME and PATH alone).
    std::vector<std::pair<std::string, std::string>> env;
    bool inherit_environment = true;
};

struct AiToolCancelled {};
struct AiToolTimedOut {};
struct AiToolFailed {
    std::string message;
};
using AiToolError = std::variant<AiToolCancelled, AiToolTimedOut, AiToolFailed>;

// "Stopped. Nothing was made.", "The AI took too long and was stopped. Nothing was made." or the
// failure's own message.
std::string describe_ai_tool_error(const AiToolError& error);

// The newest line of a tool's standard error: the last piece between carriage returns and line
// feeds that is not blank, trimmed and cut to 160 characters; none when every piece is blank.
std::optional<std::string> latest_progress_line(std::string_view text);

// Runs the child and follows it until it ends, is stopped through `cancel` or outlives
// `time_limit`; `on_progress` gets each new latest line, on this thread, at most once a poll.
// Blocks: run it on a worker thread.
tl::expected<void, AiToolError> run_ai_tool_process(
    const AiToolCommand& command, std::optional<std::string> input, std::chrono::milliseconds time_limit,
    const std::atomic<bool>& cancel, const std::function<void(const std::string&)>& on_progress);

struct LocalToolRequest {
    std::string prompt;  // as typed; trimmed for the command line
    std::filesystem::path output;
    std::optional<std::filesystem::path> source;  // an edit when present
    std::uint32_t width = 0, height = 0, steps = 0, seed = 0;
};

// The tool (the edit tool for a request with a source picture) by its full path in the home
// folder's tools folder, and its arguments.
std::pair<std::string, std::vector<std::string>> local_ai_tool_args(const std::filesystem::path& home,
                                                                    const LocalToolRequest& request);

// A job's scratch folder, removed with everything in it when the job ends, on every path (errors
// ignored). Declared after the job's claim of the slot, it goes before the slot is freed.
struct ScratchFolder {
    std::filesystem::path path;  // empty until the folder is made
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Empties "ai-work" in the data folder, then makes a new empty folder in it named by a random
// UUID. Only the holder of the AI job slot may call it: it removes every earlier job's folder.
tl::expected<std::filesystem::path, std::error_code> make_ai_scratch_folder(
    const platform::DataLayout& layout);

}  // namespace quorvex::ai
