/*
 * Starts the AI studio's child processes and turns the way they end into one of three errors or
 * success. While a child runs, its standard error is polled and the newest line that is not blank
 * is passed on as progress; after a failed exit the same search supplies the reason. Beside the
 * runner stand the command line for the local image tools and the scratch folder their output can
 * go to.
 */
#include "ai/tool_runner.h"

#include <sys/wait.h>

#include <fmt/format.h>

#include "ai/local_status.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "platform/process.h"

namespace quorvex::ai {

namespace fs = std::filesystem;

std::string describe_ai_tool_error(const AiToolError& error) {
    if (std::holds_alternative<AiToolCancelled>(error)) return "Stopped. Nothing was made.";
    if (std::holds_alternative<AiToolTimedOut>(error))
        return "The AI took too long and was stopped. Nothing was made.";
    // The two other alternatives are ruled out above, so this get cannot throw.
    return std::get<AiToolFailed>(error).message;
}

std::optional<std::string> latest_progress_line(std::string_view text) {
    std::size_t end = text.size();
    for (;;) {
        // The search runs backwards, one piece at a time. For "10%\r20%\r" the first piece, after
        // the last return, is empty; the next is "20%" and is returned. The test for end == 0
        // matters when the text begins with a separator: end - 1 would wrap around and search the
        // whole text again, without end.
        const auto cut = end == 0 ? std::string_view::npos : text.find_last_of("\r\n", end - 1);
        const std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
        const std::string_view piece = trim_unicode_whitespace(text.substr(begin, end - begin));
        if (!piece.empty()) {
            // The text is valid UTF-8 (the standard-error tail keeps it so): count lead bytes.
            std::size_t chars = 0, i = 0;
            for (; i < piece.size(); ++i) {
                if ((static_cast<unsigned char>(piece[i]) & 0xC0) == 0x80) continue;
                // Stops at the first byte of character 161, so the cut never splits a character:
                // "é" takes two bytes but counts once.
                if (chars++ == progress_line_chars) break;
            }
            return std::string(piece.substr(0, i));
        }
        if (cut == std::string_view::npos) return std::nullopt;
        end = cut;
    }
}

tl::expected<void, AiToolError> run_ai_tool_process(
    const AiToolCommand& command, std::optional<std::string> input, std::chrono::milliseconds time_limit,
    const std::atomic<bool>& cancel, const std::function<void(const std::string&)>& on_progress) {
    platform::ProcessRequest request;
    request.program = command.program;
    request.args = command.args;
    request.env = command.env;
    request.inherit_environment = command.inherit_environment;
    request.c_locale = false;
    // With no fallback folders the program is started by its full path or not at all.
    request.fallback_dirs = {};
    request.stdin_text = std::move(input);
    request.time_limit = time_limit;

    // A new run starts with no line reported, so its first line always goes out.
    std::optional<std::string> last_reported;
    platform::ProcessWatch watch;
    // The watch keeps a pointer to the caller's flag, so a request made from another thread while
    // this call blocks is seen.
    watch.cancel = &cancel;
    watch.poll_interval = tool_poll_interval;
    watch.on_poll = [&](const std::string& tail) {
        auto line = latest_progress_line(tail);
        // A line equal to the last one reported is dropped, so a tool that is silent between polls
        // causes no repeated events. The same line may go out again after a different one.
        if (!line || line == last_reported) return;
        last_reported = std::move(line);
        if (on_progress) on_progress(*last_reported);
    };
    platform::ErrTail err;
    const auto ran = platform::run_watched_process(request, watch, err);
    if (!ran)
        return tl::unexpected(
            AiToolFailed{fmt::format("The AI tool could not start: {}", ran.error().message())});
    // Stopped and timed out stay apart from failure, so callers can word them differently; only an
    // ordinary end goes on to the exit status.
    switch (ran->end) {
        case platform::WatchEnd::cancelled:
            return tl::unexpected(AiToolCancelled{});
        case platform::WatchEnd::timed_out:
            return tl::unexpected(AiToolTimedOut{});
        case platform::WatchEnd::lost:
            return tl::unexpected(
                AiToolFailed{fmt::format("Lost track of the AI tool: {}", ran->error.message())});
        case platform::WatchEnd::exited:
            break;
    }
    // This is the raw wait status, not the exit code: zero means a normal exit with code 0, and
    // death by a signal is not zero either, so it counts as a failure.
    if (ran->wait_status == 0) return {};
    const auto line = err.with_text([](const std::string& t) { return latest_progress_line(t); });
    return tl::unexpected(
        AiToolFailed{fmt::format("The local AI stopped with an error: {}", line.value_or("no details"))});
}

std::pair<std::string, std::vector<std::string>> local_ai_tool_args(const fs::path& home,
                                                                    const LocalToolRequest& request) {
    const fs::path tools = home / tools_folder;
    // The source picture alone decides the tool, and below it also adds --image-paths, so the tool
    // and its arguments always agree.
    const std::string program = (tools / (request.source ? edit_tool : generate_tool)).string();
    std::vector<std::string> args{"--model", std::string(local_model_name), "-q", "4"};
    if (request.source) {
        args.emplace_back("--image-paths");
        args.push_back(request.source->string());
    }
    // One argument, so a prompt that begins with "-" is never taken for an option.
    args.push_back("--prompt=" + std::string(trim_unicode_whitespace(request.prompt)));
    // The set-up's test request yields --steps 4 --width 256 --height 256 --seed 1.
    for (const auto& [name, value] :
         {std::pair{"--steps", request.steps}, std::pair{"--width", request.width},
          std::pair{"--height", request.height}, std::pair{"--seed", request.seed}}) {
        args.emplace_back(name);
        args.push_back(std::to_string(value));
    }
    args.emplace_back("--no-exif");
    args.emplace_back("--output");
    args.push_back(request.output.string());
    return {program, std::move(args)};
}

tl::expected<fs::path, std::error_code> make_ai_scratch_folder(const platform::DataLayout& layout) {
    const fs::path work = layout.ai_work();
    // Clears what an earlier process left behind if it died before its cleanup. A failure here
    // does no harm to the new job, whose folder has a fresh name.
    std::error_code ignored;
    fs::remove_all(work, ignored);
    const fs::path folder = work / new_uuid_v4();
    std::error_code ec;
    // Creates the work folder as well, since it was just removed or may never have existed.
    fs::create_directories(folder, ec);
    if (ec) return tl::unexpected(ec);
    return folder;
}

}  // namespace quorvex::ai
