/*
 * Feeds a program to the controller a window at a time and turns the replies into counts or, on a
 * failure, into the text left in `last_error`. `pump_job_stream` is the step a caller repeats: it
 * takes the replies, hands them to `apply_job_replies`, then writes from `next_line` on.
 * `acknowledged` never passes `next_line`, and `bytes_in_flight` is the summed length of the lines
 * between the two. `link_slot->mutex` with its `stopping` flag decides between this step and a
 * stop that wants the link at the same time.
 */
#include "machine/stream.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "machine/adapter.h"
#include "machine/grbl.h"
#include "machine/serial.h"

namespace quorvex::machine {

namespace {

// A paused job counts as streaming because the lines it has already sent are still being answered.
bool streaming(const JobStream& job) {
    return job.state == JobState::Running || job.state == JobState::Paused;
}

// The counts are unsigned, so the comparison keeps the difference from wrapping to a huge number.
std::size_t still_buffered(const JobStream& job) {
    return job.lines_written > job.acknowledged ? job.lines_written - job.acknowledged : 0;
}

// Leaves the counters as they stand, so they still show how far the job got.
void stop_job(JobStream& job, std::string message) {
    job.state = JobState::Errored;
    job.last_error = std::move(message);
}

// Blank lines (a comment-only line of the program, sent as nothing) are never written, so no
// acknowledgement answers them: each counts as executed once every line before it is.
void pass_blank_lines(JobStream& job) {
    while (job.acknowledged < job.next_line && job.line_lengths[job.acknowledged] == 0) ++job.acknowledged;
}

// Counts the oldest line in flight as answered.
void acknowledge_one(JobStream& job) {
    // Without this pass an "ok" could be spent on a blank line, which the controller never saw.
    pass_blank_lines(job);
    // A stray "ok" with nothing in flight is dropped; counting it would take `bytes_in_flight`
    // below zero.
    if (job.acknowledged >= job.next_line) return;
    job.bytes_in_flight -= job.line_lengths[job.acknowledged];
    ++job.acknowledged;
    // Blank lines behind the answered one are counted now, since no later reply will do it: with
    // lengths 4, 0, 0 all passed, one "ok" moves `acknowledged` from 0 to 3.
    pass_blank_lines(job);
}

std::string read_failure_text(const JobStream& job, const AppError& error) {
    return fmt::format(
        "the job stopped because the link to the controller failed while reading its replies after {} of {} "
        "acknowledged lines: {} Nothing more will be sent. The controller may still be executing the {} "
        "line(s) already in its buffer — check the machine before touching the work area.",
        job.acknowledged, job.lines.size(), error.message(), still_buffered(job));
}

}  // namespace

JobStream new_job_stream(std::vector<std::string> lines) {
    JobStream job;
    job.lines.reserve(lines.size());
    job.line_lengths.reserve(lines.size());
    for (std::string& line : lines) {
        const std::string_view trimmed = trim_unicode_whitespace(line);
        if (trimmed.size() != line.size()) line = std::string(trimmed);
        // " G0 X1 " is kept as "G0 X1" with length 6: five characters and the line feed.
        job.line_lengths.push_back(line.empty() ? 0 : line.size() + 1);
        job.lines.push_back(std::move(line));
    }
    return job;
}

// A bare "Grbl" is no greeting, as a second word is required; "Grbl 1.1h ['$' for help]" is one.
bool is_controller_greeting(std::string_view line) {
    const std::string_view text = trim_unicode_whitespace(line);
    const std::size_t end = text.find_first_of(" \t");
    if (end == std::string_view::npos) return false;
    const std::string first = ascii_lower(text.substr(0, end));
    if (first != "grbl" && first != "grblhal") return false;
    return !trim_unicode_whitespace(text.substr(end)).empty();
}

void apply_job_replies(MachineEntry& entry, const std::vector<std::string>& lines) {
    JobStream& job = entry.job;
    const std::size_t total = job.lines.size();
    const std::vector<std::string> none;
    // A job that is not streaming walks the empty list, so late replies change nothing. Each case
    // that ends the job returns at once, leaving the remaining lines of the batch uncounted.
    for (const std::string& line : streaming(job) ? lines : none) {
        if (is_controller_greeting(line)) {
            // Before the first line is written, a banner is only the controller starting up, and
            // the job has set no modal state that could be lost.
            if (job.lines_written == 0) continue;
            stop_job(
                job,
                fmt::format(
                    "the job stopped because the controller RE-INITIALISED mid-job — it sent its startup "
                    "banner ({}) after {} of {} lines. Every line still in its buffer was discarded, and the "
                    "modal state the program header set (units, absolute positioning, laser off) is gone, so "
                    "the rest of this program can no longer be trusted to mean what it says. Nothing more "
                    "was sent. Re-home the machine and run the job again from the start.",
                    quote_command_line(line), job.acknowledged, total));
            return;
        }
        const GrblReply reply = parse_grbl_reply(line);
        switch (reply.kind) {
            case GrblReply::Kind::Status:
                if (reply.status.state == "Alarm" || reply.status.state == "Door") {
                    stop_job(job, fmt::format("the job stopped because the controller reported {} after {} "
                                              "of {} lines. Nothing more was sent. Press Abort, check the "
                                              "machine, then re-home and run the job again from the start.",
                                              trim_unicode_whitespace(line), job.acknowledged, total));
                    return;
                }
                break;
            case GrblReply::Kind::Ok:
                acknowledge_one(job);
                break;
            case GrblReply::Kind::Error: {
                job.error_seen = true;
                job.error_code = reply.number;
                const std::size_t a0 = job.acknowledged;
                acknowledge_one(job);
                const std::string which =
                    a0 < job.lines_written
                        ? fmt::format("line {} of {}", a0 + 1, total)
                        : std::string("a line this job did not send (nothing was outstanding)");
                stop_job(job, fmt::format("the job stopped because the controller REJECTED {}: {} {} line(s) "
                                          "had been acknowledged. Nothing more was sent — a laser job does "
                                          "not carry on past a rejected block. Fix that line (or the "
                                          "controller setting it depends on) and run the job again.",
                                          which, grbl_error_message(reply.number), job.acknowledged));
                return;
            }
            case GrblReply::Kind::Alarm: {
                job.alarm_seen = true;
                job.alarm_code = static_cast<std::uint8_t>(reply.number);
                // An alarm answers no line, so `acknowledged` stays put: with 10 written and 7
                // acknowledged, the oldest open line is 8 and 3 are buffered.
                const std::string buffered =
                    job.lines_written > job.acknowledged
                        ? fmt::format(
                              " The oldest line not yet acknowledged was line {} of {}, and {} line(s) were "
                              "still in the controller's buffer.",
                              job.acknowledged + 1, total, job.lines_written - job.acknowledged)
                        : std::string();
                stop_job(job,
                         fmt::format("the job stopped because the controller raised {} after {} of {} "
                                     "lines.{} Nothing more was sent. GRBL locks out motion until the alarm "
                                     "is cleared, and an alarm means the machine's position is no longer "
                                     "trustworthy — re-home before running anything else.",
                                     grbl_alarm_message(reply.number), job.acknowledged, total, buffered));
                return;
            }
            default:
                break;
        }
    }
    // A paused job stays paused even when its last "ok" arrives, and completes on the first call
    // after it runs again. A job without lines completes on its first call while running.
    if (job.state == JobState::Running && !job.error_seen && !job.alarm_seen && job.acknowledged == total) {
        job.state = JobState::Completed;
    }
}

Result<StreamStep> pump_job_stream(MachineEntry& entry) {
    StreamStep step;
    if (!streaming(entry.job) || !entry.link) return step;
    {
        // A stop has written its soft reset and is on its way to end the job: the controller's
        // restart greeting is the stop's, not a failure of the job.
        std::lock_guard slot(entry.link_slot->mutex);
        if (entry.link_slot->stopping) return step;
    }
    auto received = take_machine_lines(entry);
    {
        // The read waits for replies: a stop that began meanwhile owns what its reset brought
        // back (the restart greeting, an alarm), and ends the job itself.
        std::lock_guard slot(entry.link_slot->mutex);
        // The replies just read are dropped uncounted here, and the step reports zero lines.
        if (entry.link_slot->stopping) return step;
    }
    if (!received) {
        end_job_for_read_failure(entry, received.error());
        return fail(AppError::message(*entry.job.last_error));
    }
    step.lines_read = received->size();
    const JobState before = entry.job.state;
    apply_job_replies(entry, *received);
    JobStream& job = entry.job;
    // A paused job comes this far so that its replies are counted, but writes nothing. A job that
    // has just completed or failed leaves here too.
    if (before != JobState::Running || job.state != JobState::Running || job.error_seen || job.alarm_seen) {
        return step;
    }
    const std::size_t total = job.lines.size();
    std::size_t n = 0;
    std::size_t in_flight = job.bytes_in_flight;
    for (std::size_t i = job.next_line; i < total; ++i) {
        if (job.line_lengths[i] == 0) {
            // A blank line takes its place in the count and nothing on the wire.
            job.next_line = i + 1;
            ++n;
            continue;
        }
        const std::size_t next = in_flight + job.line_lengths[i];
        // With 100 bytes in flight a line of length 26 makes 126 and goes out; one of 27 makes 127
        // and waits. The first test lets a line longer than the window go when nothing is
        // outstanding, as no reply would ever make room for it.
        if ((job.next_line - job.acknowledged) + n > 0 && next >= grbl_rx_window) break;
        // A stop writes its bytes under the slot's lock once `stopping` is set: no line follows them.
        std::unique_lock slot(entry.link_slot->mutex);
        if (entry.link_slot->stopping) break;
        // Counted before the write, so a line whose write fails is treated as possibly received.
        // The lock covers one line only, so a stop waits for a single write at most.
        job.bytes_in_flight = next;
        job.next_line = i + 1;
        ++n;
        auto written = entry.link->write_line(job.lines[i]);
        slot.unlock();
        if (!written) {
            job.lines_written += n;
            stop_job(job, fmt::format(
                              "the job stopped because a command line could not be written to the controller "
                              "({} of {} lines acknowledged, {} written in this step): {} Nothing more will "
                              "be sent. The controller may still be executing what is already in its buffer "
                              "— press Abort, or cut power at the machine, before touching the work area.",
                              job.acknowledged, total, n - 1, written.error().message()));
            // Copied before the link may be closed, so the returned text does not depend on what
            // closing does to the entry.
            const std::string message = *job.last_error;
            if (entry.link->is_lost()) close_lost_link(entry, written.error());
            return fail(AppError::message(message));
        }
        in_flight = next;
    }
    // The writes of one step count as written together, as the window saw them.
    job.lines_written += n;
    step.lines_written = n;
    // Blank lines with nothing outstanding before them are counted here. A program of blank lines
    // alone thus reaches its total in this step and completes in the next.
    pass_blank_lines(job);
    return step;
}

void end_job_for_closed_link(MachineEntry& entry) {
    JobStream& job = entry.job;
    // A job that has already ended keeps its first, more precise message.
    if (!streaming(job)) return;
    stop_job(
        job,
        fmt::format("the job stopped because the link to the controller was closed after {} of {} "
                    "acknowledged lines. Nothing more will be sent. The controller may still be executing "
                    "the {} line(s) already in its buffer — check the machine before touching the work area.",
                    job.acknowledged, job.lines.size(), still_buffered(job)));
}

void end_job_for_read_failure(MachineEntry& entry, const AppError& error) {
    if (!streaming(entry.job)) return;
    stop_job(entry.job, read_failure_text(entry.job, error));
}

}  // namespace quorvex::machine
