/*
 * Runs the CUPS command-line tools and turns their text output into records, or into error
 * messages an operator can act on. A snapshot of one queue is the base for the rest: the list of
 * connected printers and the re-read of waiting jobs both go through it and keep its pending jobs.
 * Candidates for a swap are then found by comparing the model and serial inside device URIs, and
 * re-pointing changes the queue's URI through `lpadmin`. Nothing is cached here, so each call sees
 * the spooler as it is at that moment and blocks while the tools run.
 */
#include "system_print/queue_admin.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "discovery/usb.h"

namespace quorvex::system_print {
namespace {

// The two queue names through which prints were reported to mark media (not seen by this app).
constexpr std::string_view proven_colour_queue = "EPSON_L800";
constexpr std::string_view proven_white_queue = "Brother_GT361";

// Reads a decimal byte count with an optional leading "+": "+1024" gives 1024, while "12k", "+"
// and an empty word give none.
std::optional<std::uint64_t> parse_size(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 still fits and gives UINT64_MAX, but a 6 returns none.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Result<std::string> run_lpinfo(const CupsSettings& settings, const std::vector<std::string>& args) {
    const auto outcome = platform::run_process(discovery::cups_tool_request(settings, "lpinfo", args));
    if (!outcome)
        return fail(AppError::message(fmt::format("Could not run `lpinfo`: {}", outcome.error().message())));
    // Only a tool that could not be started takes the error path above, so a run that failed after
    // starting yields whatever it printed, possibly nothing.
    return lossy_utf8(outcome->out);
}

Status run_lpadmin(const CupsSettings& settings, const std::vector<std::string>& args) {
    const auto outcome = platform::run_process(discovery::cups_tool_request(settings, "lpadmin", args));
    if (!outcome)
        return fail(AppError::message(fmt::format("Could not run `lpadmin`: {}", outcome.error().message())));
    // A missing outcome means the tool never ran; a failed one means CUPS ran it and said no. Its
    // error output is trimmed because it is placed at the end of a one-line message.
    if (!outcome->success()) {
        return fail(AppError::message(fmt::format("CUPS refused the printer setup: {}",
                                                  trim_unicode_whitespace(lossy_utf8(outcome->err)))));
    }
    return {};
}

// Matches the name exactly, byte for byte. Trimming serves only the blank test, so a name with a
// stray space around it is reported as not found, along with the names that do exist.
Result<ChosenQueue> choose_os_queue(const std::vector<CupsQueueInfo>& queues, std::string_view name) {
    if (trim_unicode_whitespace(name).empty()) {
        return fail(AppError::invalid_input(
            "No OS print queue selected. Pick the queue this job should be submitted to."));
    }
    if (queues.empty()) {
        return fail(AppError::not_found(
            "This machine has no OS print queues configured, so there is nothing to submit to. Add the "
            "printer in the operating system's own printer settings first — the system print path uses the "
            "OS/vendor driver, which has to be installed there."));
    }
    for (const auto& q : queues) {
        if (q.name == name) return ChosenQueue{q, queue_notes(q)};
    }
    std::string names;
    for (const auto& q : queues) names += (names.empty() ? "" : ", ") + q.name;
    return fail(AppError::not_found(fmt::format(
        "No OS print queue named \"{}\" is configured on this machine. Available: {}.", name, names)));
}

// Builds up to three independent notes: one on the state, one on an unproven queue name, one on an
// unreadable driver. An idle or printing queue with a proven name and a known driver gets an empty
// list.
std::vector<std::string> queue_notes(const CupsQueueInfo& queue) {
    std::vector<std::string> notes;
    const std::string& n = queue.name;
    // This test must come first, since the branches after it dereference the state.
    if (!queue.state) {
        notes.push_back(
            fmt::format("The state of queue \"{}\" could not be read, so whether it will accept work right "
                        "now is unknown.",
                        n));
    } else if (*queue.state == "disabled") {
        notes.push_back(
            fmt::format("Queue \"{}\" is DISABLED (stopped). Sending is refused until the queue is resumed "
                        "in the operating system's printer settings.",
                        n));
    } else if (*queue.state != "idle" && *queue.state != "printing") {
        notes.push_back(
            fmt::format("Queue \"{}\" reports state \"{}\" — this app did not interpret it; check the queue "
                        "in the operating system's printer settings.",
                        n, *queue.state));
    }
    if (n != proven_colour_queue && n != proven_white_queue) {
        notes.push_back(fmt::format(
            "Prints were reported to put ink on media through queues named \"{}\" and \"{}\". \"{}\" is a "
            "different queue, and nothing has shown that it marks media. Check its first print.",
            proven_colour_queue, proven_white_queue, n));
    }
    if (!queue.driver) {
        notes.push_back(fmt::format(
            "The driver behind \"{}\" could not be read, so what it will do with the page image is unknown.",
            n));
    }
    return notes;
}

// Runs `lpstat` two or three times, so the parts are read at slightly different moments. The
// pending jobs are listed before the completed ones, so a watched job that finishes in between can
// show up in both lists instead of in neither. `completed_ids` holds only ids that are in
// `watched`.
Result<QueueSnapshot> read_queue_snapshot(const CupsSettings& settings, const std::string& queue,
                                          const std::vector<std::string>& watched) {
    const auto status_out = discovery::run_host_command(settings, "lpstat", {"-p", queue});
    if (!status_out) {
        return fail(
            AppError::not_found(fmt::format("CUPS did not report a print queue named \"{}\".", queue)));
    }
    // The trailing space keeps queue "A" from matching the line of a queue "A2".
    const std::string prefix = "printer " + queue + " ";
    const auto lines = split_lines(*status_out);
    std::size_t at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trim_unicode_whitespace_end(lines[i]).starts_with(prefix)) {
            at = i;
            break;
        }
    }
    // `at` still equal to the line count means that no line matched; this must be ruled out before
    // `lines[at]` is read.
    if (at == lines.size()) {
        return fail(AppError::message(fmt::format("Could not read the state of \"{}\" from lpstat.", queue)));
    }
    QueueSnapshot snap;
    snap.queue = queue;
    const auto status = trim_unicode_whitespace(trim_unicode_whitespace_end(lines[at]).substr(prefix.size()));
    if (status.starts_with("now printing ")) {
        // 13 is the length of "now printing ". For "now printing Q-12. enabled" the first word is
        // "Q-12.", and dropping the closing punctuation leaves the id "Q-12".
        const auto words = split_unicode_whitespace(status.substr(13));
        if (!words.empty()) {
            std::string_view id = words.front();
            while (!id.empty() && (id.back() == '.' || id.back() == ',')) id.remove_suffix(1);
            if (!id.empty()) snap.printing_job_id = std::string(id);
        }
    }
    std::vector<std::string> kept;
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The message is the indented block right under the queue's line. An empty or unindented
        // line ends it, while a line of blanks only is skipped without ending it.
        if (line.empty() || !starts_with_unicode_whitespace(line)) break;
        const auto text = trim_unicode_whitespace(line);
        if (!text.empty()) kept.emplace_back(text);
    }
    if (!kept.empty()) {
        std::string joined;
        for (const auto& k : kept) joined += (joined.empty() ? "" : " ") + k;
        snap.message = std::move(joined);
    }
    snap.state = discovery::parse_lpstat_printer_state(status);

    const auto jobs_out = discovery::run_host_command(settings, "lpstat", {"-o", queue});
    if (!jobs_out) return fail(AppError::message(fmt::format("Could not list the jobs in \"{}\".", queue)));
    snap.pending = parse_lpstat_jobs(*jobs_out);
    // Keeps the first 50 in the order `lpstat` gave them. The cap also reaches the waiting lists
    // built from this snapshot, but it never makes a busy queue look empty, and the swap code
    // relies on that emptiness test.
    if (snap.pending.size() > 50) snap.pending.resize(50);

    // With nothing to follow, the third `lpstat` run is saved and `completed_ids` stays empty.
    if (!watched.empty()) {
        const auto done_out =
            discovery::run_host_command(settings, "lpstat", {"-W", "completed", "-o", queue});
        if (!done_out)
            return fail(AppError::message(fmt::format("Could not list the finished jobs of \"{}\".", queue)));
        for (const auto& job : parse_lpstat_jobs(*done_out)) {
            for (const auto& w : watched) {
                if (job.id == w) {
                    snap.completed_ids.push_back(job.id);
                    // Stopping at the first match records a job once even if `watched` names it
                    // twice.
                    break;
                }
            }
        }
    }
    return snap;
}

// Splits each job line on whitespace: "Q-12 user 1024 Tue 09:15" gives id "Q-12", size 1024 and
// submitted "Tue 09:15". The second word is dropped. Indented lines and lines with a single word
// are not taken as jobs.
std::vector<SpoolerJob> parse_lpstat_jobs(std::string_view output) {
    std::vector<SpoolerJob> jobs;
    for (const auto line : split_lines(output)) {
        if (line.empty() || starts_with_unicode_whitespace(line)) continue;
        const auto words = split_unicode_whitespace(line);
        if (words.size() < 2) continue;
        SpoolerJob job;
        job.id = std::string(words[0]);
        // A size that is missing or not a plain number leaves the field unset; the job itself is
        // still kept.
        if (words.size() > 2) job.size_bytes = parse_size(words[2]);
        for (std::size_t i = 3; i < words.size(); ++i) {
            if (i > 3) job.submitted += ' ';
            job.submitted += words[i];
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Only a failure to list the USB devices fails the whole call. The other two sources degrade
// separately, and callers must tell their results apart.
std::optional<ConnectedPrinters> read_connected_printers(const CupsSettings& settings,
                                                         const std::string& queue) {
    const auto devices = discovery::list_usb_devices(settings.usb_devices_root);
    if (!devices) return std::nullopt;
    ConnectedPrinters found;
    for (const auto& d : *devices) {
        if (d.serial_number) found.usb_serials.push_back(*d.serial_number);
    }
    // If `lpinfo` cannot be started, `device_uris` stays empty, and no swap candidate can be found
    // from it.
    if (const auto out = run_lpinfo(settings, {"--include-schemes", "usb", "-v"})) {
        for (const auto line : split_lines(*out)) {
            const auto words = split_unicode_whitespace(line);
            if (words.size() >= 2) found.device_uris.emplace_back(words[1]);
        }
    }
    // `waiting` stays unset when the queue could not be read, which differs from a set but empty
    // list: only the latter shows that no job would be carried over to another printer.
    if (auto snap = read_queue_snapshot(settings, queue, {})) found.waiting = std::move(snap->pending);
    return found;
}

bool serials_match(std::string_view a, std::string_view b) {
    return ascii_case_equal(a, b);
}

// Keeps the devices whose model equals the queue's and whose serial differs from it. With a queue
// on model M, serial A1, the devices M/a1, M/B2 and N/C3 yield only B2: the first is the queue's
// own unit, since serials ignore letter case, and the last is another model. A URI without a
// serial is skipped, and a queue without one has no candidates.
std::vector<SwapCandidate> same_model_candidates(std::string_view queue_uri,
                                                 const std::vector<std::string>& device_uris) {
    const auto own = usb_uri_serial(queue_uri);
    if (!own) return {};
    std::vector<SwapCandidate> candidates;
    for (const auto& uri : device_uris) {
        const auto other = usb_uri_serial(uri);
        if (!other || other->model != own->model || serials_match(other->serial, own->serial)) continue;
        candidates.push_back({uri, std::string(other->serial)});
    }
    return candidates;
}

Result<std::vector<SpoolerJob>> reread_waiting_jobs(const CupsSettings& settings, const std::string& queue) {
    auto snap = read_queue_snapshot(settings, queue, {});
    if (!snap) {
        return fail(AppError::message(
            fmt::format("Nothing was sent: could not re-read the queue: {}", snap.error().message())));
    }
    return std::move(snap->pending);
}

// Changes only the device URI of the queue. It starts `lpadmin` itself instead of calling
// `run_lpadmin`, so that both failure messages can say that nothing was sent.
Status repoint_queue(const CupsSettings& settings, const std::string& queue, const std::string& uri,
                     const std::string& serial) {
    const auto outcome =
        platform::run_process(discovery::cups_tool_request(settings, "lpadmin", {"-p", queue, "-v", uri}));
    if (!outcome) {
        return fail(AppError::message(
            fmt::format("Could not run `lpadmin`: {}. Nothing was sent.", outcome.error().message())));
    }
    if (!outcome->success()) {
        return fail(AppError::message(fmt::format(
            "Nothing was sent: CUPS would not point queue \"{}\" at the connected printer (serial {}): {}",
            queue, serial, trim_unicode_whitespace(lossy_utf8(outcome->err)))));
    }
    return {};
}

std::string switched_queue_message(std::string_view queue, std::string_view new_serial,
                                   std::string_view old_serial) {
    return fmt::format(
        "Queue \"{}\" now prints to the connected printer (serial {}) instead of serial {}, which is not "
        "plugged in. Check the first print from this printer.",
        queue, new_serial, old_serial);
}

void write_spooler_jobs(json::Writer& writer, std::string_view key, const std::vector<SpoolerJob>& jobs) {
    // The key and its array belong together, so the writer has to be inside an open object when
    // this is called.
    writer.key(key);
    json::write_to(writer, jobs);
}

}  // namespace quorvex::system_print
