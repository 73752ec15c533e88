/*
 * Checks queue names, unwraps quoted PPD values and runs `lp` on command files. A job passes from
 * submit_command_file_job through lp_command_args to the process runner; command_run_result then
 * records the outcome, and parse_lp_request_id supplies the job id if the run succeeded. A missing
 * file or an `lp` that cannot start comes back as an error, while a run that ends badly is an
 * ordinary result with success false. The functions share no state: what they need arrives in
 * their arguments.
 */
#include "system_print/command_job.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// A character as it shows between single quotes in a message: control characters escaped.
std::string quoted_char(char32_t cp, std::string_view bytes) {
    switch (cp) {
        case '\t':
            return "'\\t'";
        case '\n':
            return "'\\n'";
        case '\r':
            return "'\\r'";
        case '\0':
            return "'\\0'";
        case '\'':
            return "'\\''";
        case '\\':
            return "'\\\\'";
        default:
            break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(cp));
    return "'" + std::string(bytes) + "'";
}

}  // namespace

Result<fs::path> queue_ppd_path(const discovery::CupsSettings& settings, std::string_view queue) {
    if (queue.empty()) return fail(AppError::invalid_input("No print queue named. Pick the queue to read."));
    for (std::size_t i = 0; i < queue.size();) {
        char32_t cp = 0;
        std::size_t bad = 0, len = utf8_decode_one(queue, i, cp, bad);
        // An undecodable sequence is handled as U+FFFD, which lies above 126 and is therefore
        // refused just below.
        if (len == 0) {
            cp = 0xFFFD;
            len = bad;
        }
        // Visible ASCII alone (33 to 126) gets through, which shuts out space, DEL and every
        // non-ASCII character. Refusing both slashes keeps the name a single path component once
        // it is joined to the folder.
        if (cp < 33 || cp > 126 || cp == '#' || cp == '/' || cp == '\\') {
            const std::string shown = quoted_char(cp, cp == 0xFFFD ? "\xEF\xBF\xBD" : queue.substr(i, len));
            return fail(AppError::invalid_input(
                fmt::format("\"{}\" is not a valid CUPS queue name (rejected character {}). Queue names hold "
                            "no spaces, slashes or \"#\", and this one is read as a file name.",
                            lossy_utf8(queue), shown)));
        }
        i += len;
    }
    // Both names consist of permitted characters, so the loop above lets them pass.
    if (queue == "." || queue == "..")
        return fail(AppError::invalid_input(fmt::format("\"{}\" is not a queue name.", queue)));
    return settings.ppd_dir / (std::string(queue) + ".ppd");
}

std::optional<std::string> ppd_quoted_value(std::string_view value) {
    value = trim_unicode_whitespace(value);
    // The size test stops a lone quote from serving as both opening and closing mark. An empty
    // pair of quotes is well formed and yields an empty string, not nullopt.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    const std::string_view inner = value.substr(1, value.size() - 2);
    if (inner.find('"') != std::string_view::npos) return std::nullopt;
    return std::string(trim_unicode_whitespace(inner));
}

AppError printer_command_catalog_error(std::string_view subject, std::string_view line) {
    return AppError::message(
        fmt::format("{} has a {} line this app could not parse: {}. What that queue declares is therefore "
                    "UNKNOWN. It is not reported as \"declares none\", because that would be a claim about "
                    "the printer drawn from a line nobody could read.",
                    subject, "*cupsCommands", trim_unicode_whitespace(line)));
}

// The file must stay the last element, because submit_command_file_job overwrites that element
// with the exact path.
std::vector<std::string> lp_command_args(const CommandFileJob& job) {
    return {"lp",
            "-d",
            job.queue,
            "-o",
            "document-format=application/vnd.cups-command",
            lossy_utf8(job.file.string())};
}

Result<CommandRunResult> submit_command_file_job(const discovery::CupsSettings& settings,
                                                 const CommandFileJob& job) {
    auto argv = lp_command_args(job);
    std::error_code ec;
    const auto status = fs::status(job.file, ec);
    // This runs before `lp` is started, so the message can state that nothing was submitted. A
    // status that cannot be read takes the same branch.
    if (ec || !fs::exists(status)) {
        return fail(AppError::not_found(
            fmt::format("The command file {} does not exist — nothing was submitted to queue \"{}\".",
                        lossy_utf8(job.file.string()), job.queue)));
    }
    // The file goes to lp as its own bytes, not as the lossy text shown in argv.
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    args.back() = job.file.string();
    const auto outcome = platform::run_process(discovery::cups_tool_request(settings, "lp", std::move(args)));
    if (!outcome) {
        return fail(
            AppError::message(fmt::format("Could not run `lp`: {}. Nothing was submitted to queue \"{}\".",
                                          outcome.error().message(), job.queue)));
    }
    auto result = command_run_result(std::move(argv), *outcome);
    // The id is looked for after a successful run only, and it stays empty when no output line
    // matches.
    if (result.success) result.job_id = parse_lp_request_id(result.stdout_text);
    return result;
}

std::optional<std::string> parse_lp_request_id(std::string_view output) {
    constexpr std::string_view prefix = "request id is ";
    std::size_t start = 0;
    for (;;) {
        const auto nl = output.find('\n', start);
        const auto line = trim_unicode_whitespace(
            output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        // Trimming removes the prefix's own final space when nothing follows it, so a bare
        // "request id is" does not match. The line "request id is Q-12 (1 file(s))" gives "Q-12".
        if (line.size() > 13 && line.starts_with(prefix)) {
            const auto words = split_unicode_whitespace(line.substr(prefix.size()));
            if (!words.empty()) return std::string(words.front());
        }
        // Tested after the line has been examined, so a last line without a line feed still
        // counts.
        if (nl == std::string_view::npos) return std::nullopt;
        start = nl + 1;
    }
}

CommandRunResult command_run_result(std::vector<std::string> argv, const platform::ProcessOutcome& outcome) {
    CommandRunResult r;
    r.argv = std::move(argv);
    r.stdout_text = lossy_utf8(outcome.out);
    r.stderr_text = lossy_utf8(outcome.err);
    if (outcome.exit_code) r.exit_code = *outcome.exit_code;
    r.success = outcome.success();
    r.timed_out = outcome.timed_out;
    return r;
}

}  // namespace quorvex::system_print
