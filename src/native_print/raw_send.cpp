/*
 * Stores a finished stream as a file, has `lp` queue that file, and records how it went.
 * send_native_stream drives the steps: it names and writes the file, submits it through
 * submit_raw_to_queue, then builds both the log entry and the reply from the outcome. The file
 * must be complete before `lp` starts, because `lp` is given its path and not the bytes. A queue's
 * refusal comes back as a reply, while a failure to write, start or finish comes back as an error.
 */
#include "native_print/raw_send.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "system_print/command_job.h"

namespace quorvex::native_print {

namespace {

namespace fs = std::filesystem;
using printer::CommandClass;

constexpr std::string_view raw_interface = "OS_PRINT_QUEUE_RAW";
// A name taken this many times over in one millisecond is no longer a clash but a fault.
constexpr int max_name_attempts = 1000;

std::string trimmed(const std::string& text) {
    return std::string(trim_unicode_whitespace(text));
}

// Writes the stream under the first free name; the path it landed at.
Result<fs::path> write_stream_file(const fs::path& folder, const std::string& stem,
                                   std::span<const std::uint8_t> stream) {
    // The first try has no number, the second ends in "-2". The refused write itself shows that a
    // name is taken, so there is no gap between looking and writing.
    for (int n = 1; n <= max_name_attempts; ++n) {
        const fs::path target = folder / (n == 1 ? stem + ".prn" : fmt::format("{}-{}.prn", stem, n));
        auto written = write_file_atomic(target, stream, OnExisting::Refuse);
        if (written) return target;
        // Only a clash at the rename step moves on to the next name; any other failure would meet
        // the next name too, so it ends the search.
        if (written.error().step == WriteStep::Rename && written.error().error == EEXIST) continue;
        return fail(AppError::io_errno(written.error().error));
    }
    return fail(AppError::io_errno(EEXIST));
}

}  // namespace

std::string print_name_slug(std::string_view name) {
    std::string slug;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') {
            slug.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // Everything outside ASCII letters and digits is replaced, a slash or a dot included,
            // so the name cannot add a folder level or an extension. "é" is two bytes, but only
            // the first adds a "-".
            slug.push_back(static_cast<char>(c));
        } else if ((c & 0xC0) != 0x80) {
            // One "-" per character: a multi-byte character's continuation bytes add nothing.
            slug.push_back('-');
        }
    }
    return slug;
}

std::string stream_file_stamp(std::chrono::system_clock::time_point at) {
    // Floor rather than truncation keeps the milliseconds between 0 and 999, even for times before
    // 1970.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(at);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
    const auto ms = (millis - seconds).count();
    return fmt::format("{:%Y%m%dT%H%M%S}.{:03d}", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)),
                       ms);
}

std::chrono::milliseconds lp_time_limit(const discovery::CupsSettings& cups, std::uint64_t bytes) {
    // 4 MiB in bytes. The division drops the remainder: 10 MiB adds 2 s, and anything under 4 MiB
    // adds nothing.
    constexpr std::uint64_t per_second = 4u << 20;
    return cups.tool_time_limit + std::chrono::seconds(bytes / per_second);
}

Result<LpSubmission> submit_raw_to_queue(const discovery::CupsSettings& cups, const std::string& queue,
                                         const fs::path& path, const std::string& title,
                                         std::uint64_t bytes) {
    struct stat info {};
    // Looked at before `lp` runs, so that a missing file gets its own text instead of appearing as
    // a refusal by the queue.
    if (::stat(path.c_str(), &info) != 0) {
        return fail(AppError::not_found(
            fmt::format("The stream {} no longer exists. Nothing was sent.", path.string())));
    }
    auto request =
        discovery::cups_tool_request(cups, "lp", {"-d", queue, "-o", "raw", "-t", title, path.string()});
    request.time_limit = lp_time_limit(cups, bytes);
    auto outcome = platform::run_process(request);
    // Covers only a tool that could not be run. A non-zero exit is still an outcome and goes on to
    // the submission below.
    if (!outcome) {
        return fail(AppError::message(fmt::format("Could not run `lp`: {}. Nothing was sent.",
                                                  AppError::io_errno(outcome.error().value()).payload())));
    }
    // Tested before the exit status, which says nothing about the queue once the limit has passed.
    if (outcome->timed_out) {
        // The spooler may or may not have the job: neither accepted nor refused.
        const auto limit = std::chrono::ceil<std::chrono::seconds>(request.time_limit).count();
        return fail(
            AppError::message(fmt::format("`lp` did not finish within {} s, so whether \"{}\" took the "
                                          "stream is unknown. Look at the queue before sending again.",
                                          limit, queue)));
    }
    LpSubmission submission;
    submission.exit_code = outcome->exit_code;
    submission.success = outcome->success();
    submission.out = lossy_utf8(outcome->out);
    submission.err = lossy_utf8(outcome->err);
    // The id is read only from a successful run, and may still be empty when the output holds
    // none.
    if (submission.success) submission.spooler_job_id = system_print::parse_lp_request_id(submission.out);
    return submission;
}

Result<NativePrintReply> send_native_stream(const RawSendContext& context, const std::string& queue,
                                            const std::string& print_name,
                                            std::span<const std::uint8_t> stream) {
    std::error_code ec;
    fs::create_directories(context.folder, ec);
    // This failure and a failed write return without a log entry, since no queue has been involved
    // yet. After them, each path logs exactly one entry: ERROR, OK or REFUSED.
    if (ec) return fail(AppError::io(ec));
    const std::string stem = stream_file_stamp(context.clock()) + "-" + print_name_slug(print_name);
    auto file = write_stream_file(context.folder, stem, stream);
    if (!file) return fail(file.error());

    // Taken from the bytes in memory, the same ones just written, so the log and the reply
    // identify the stream without reading the file back.
    const std::string digest = sha256_hex(stream);
    const std::string title = fmt::format("Quorvex — {}", print_name);
    const std::string operation = fmt::format("native_print {} -> {}", print_name, queue);
    auto submission = submit_raw_to_queue(context.cups, queue, *file, title, stream.size());
    if (!submission) {
        // Zero bytes are logged here, also after a timeout, when the queue may have taken the
        // stream. The file stays in the folder.
        printer::record_transport_event(context.transport_log, context.printers, operation,
                                        CommandClass::SafePrint, "ERROR: " + submission.error().message(),
                                        raw_interface, "NONE", 0);
        return fail(submission.error());
    }

    // A refusal also returns this reply as a success value, so callers must look at accepted and
    // not just at the result.
    NativePrintReply reply;
    reply.accepted = submission->success;
    reply.queue = queue;
    reply.spooler_job_id = submission->spooler_job_id;
    reply.bytes = stream.size();
    reply.sha256 = digest;
    reply.file = file->string();
    const std::string complaint = trimmed(submission->err);
    if (reply.accepted) {
        printer::record_transport_event(
            context.transport_log, context.printers, operation, CommandClass::SafePrint,
            fmt::format("OK job_id={} sha256={}", reply.spooler_job_id.value_or("(none reported)"), digest),
            raw_interface, "OUT", reply.bytes);
        reply.message = fmt::format(
            "Handed to \"{}\". Look at the media: that is the only place the result can be read.", queue);
    } else {
        // A run without an exit code is logged as "None"; an exit code of 1 gives "REFUSED
        // exit=Some(1): " and the trimmed error output.
        const std::string exit =
            submission->exit_code ? fmt::format("Some({})", *submission->exit_code) : std::string("None");
        printer::record_transport_event(
            context.transport_log, context.printers, operation, CommandClass::SafePrint,
            fmt::format("REFUSED exit={}: {}", exit, complaint), raw_interface, "NONE", 0);
        reply.message = fmt::format("\"{}\" refused it: {}", queue, complaint);
    }
    return reply;
}

}  // namespace quorvex::native_print
