#pragma once
// Streaming a job to a GRBL controller under its character counting: at most 126 bytes written
// and not yet acknowledged (GRBL's 128-byte receive ring, one byte kept free), except that a line
// is always written when nothing is in flight. Each step reads the controller's replies, counts
// acknowledgements and writes what the window allows. The job ends COMPLETED when every line is
// acknowledged, ERRORED on a rejected line, an alarm, an Alarm or Door status, a re-initialised
// controller or a failed link. Every function here runs under the machine entry's lock.
#include <cstddef>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "machine/registry.h"

namespace quorvex::machine {

// GRBL's receive ring less the one byte it keeps free: what may be in flight stays below this.
inline constexpr std::size_t grbl_rx_window = 127;

// A fresh job of `lines`, each trimmed, its length counted with the line feed the link adds; every
// counter zero, the state IDLE. A blank line (what a comment-only line of the program is sent as)
// keeps its place and has length 0: it is never written, and counts as executed once every line
// before it is, so the job's counts are the program's own lines.
JobStream new_job_stream(std::vector<std::string> lines);

// What one streaming step did: the lines it read and the lines it wrote.
struct StreamStep {
    std::size_t lines_read = 0;
    std::size_t lines_written = 0;
};

// One streaming step: take the replies, count them, write while the window has room. Nothing for
// a job that is neither RUNNING nor PAUSED, or without a link. A read or write failure ends the
// job ERRORED and is returned, with the same text as the job's last error.
Result<StreamStep> pump_job_stream(MachineEntry& entry);

// Counts received lines into a RUNNING or PAUSED job: "ok" acknowledges the oldest line in flight,
// error:N, ALARM:N, an Alarm or Door status and a controller greeting after the first line end it.
void apply_job_replies(MachineEntry& entry, const std::vector<std::string>& lines);

// True for a controller's greeting: first word "Grbl" or "GrblHAL" (any case) and a version word
// after it. Either means the controller re-initialised.
bool is_controller_greeting(std::string_view line);

// Ends a RUNNING or PAUSED job because its link closed: the acknowledgements of what is still in
// the controller's buffer can never arrive. Any other job is left as it is.
void end_job_for_closed_link(MachineEntry& entry);

// Ends a RUNNING or PAUSED job because reading the link failed with `error`.
void end_job_for_read_failure(MachineEntry& entry, const AppError& error);

}  // namespace quorvex::machine
