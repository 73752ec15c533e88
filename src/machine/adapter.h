#pragma once
// Exchanges with a machine's controller, all on an entry whose lock the caller holds: opening and
// closing its link, the one read of the link (`take_machine_lines`), the reply wait, the one-line
// exchange every later command uses, and the fresh status query with its readiness guard.
//
// Every read of an entry's link goes through `take_machine_lines`, which
// - closes a link whose device went away (connection ERROR, last error the failure's text), so
//   no command waits on a vanished port, and
// - hands acknowledgements owed by exchanges that gave up waiting to those exchanges: they are
//   applied to the entry but never returned, so a late "ok" never answers the next command.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "machine/registry.h"

namespace quorvex::machine {

enum class ReplyWanted { StatusReport, Acknowledgement };

// The reply wait's message lists at most this many received lines.
inline constexpr std::size_t listed_lines_limit = 50;

using LineSource = std::function<Result<std::vector<std::string>>()>;

// Reads `take` until a batch holds the wanted reply (ok, error:N or ALARM:N; or a status report),
// appending every non-blank line to `collected`, sleeping `poll_pause` after an empty batch.
// Fails with `take`'s error, or after `deadline` with "the controller sent no {} within {} ms.
// Nothing further was sent to it. Received meanwhile: [{}]" (at most the first 50 lines listed).
Status wait_for_grbl_reply(const LineSource& take, ReplyWanted wanted, std::chrono::milliseconds deadline,
                           std::chrono::milliseconds poll_pause, std::vector<std::string>& collected);

// The lines the entry's link received, owed acknowledgements taken out and applied first. A read
// failure is returned; if the device went away, the entry has closed the link (ERROR).
Result<std::vector<std::string>> take_machine_lines(MachineEntry& entry);

// The reply wait over the entry's link with its reply deadline and poll pause. An acknowledgement
// wait that times out leaves one acknowledgement owed.
Result<std::vector<std::string>> await_replies(MachineEntry& entry, ReplyWanted wanted);

// Writes `line` (the link adds one line feed) and waits for its acknowledgement; the received
// lines are returned, not applied. "machine '{}' is not connected" without a link.
Result<std::vector<std::string>> send_line_to_machine(MachineEntry& entry, std::string_view line);

// Writes one real-time byte; a soft reset (0x18) also forgets the owed acknowledgements.
Status write_realtime_to_machine(MachineEntry& entry, std::uint8_t byte);

// "?" and the wait for a status report; the lines received meanwhile (not applied).
Result<std::vector<std::string>> send_realtime_status_query(MachineEntry& entry);

// The status query; on success the received lines are applied to the entry and returned.
Result<std::vector<std::string>> query_fresh_status(MachineEntry& entry);

// Allows a command that starts motion or laser output only when a fresh status report says Idle
// (or `extra_state`); otherwise invalid input naming `action`, and nothing is sent.
Status fresh_status_guard(MachineEntry& entry, std::string_view action,
                          std::optional<std::string_view> extra_state);

// The status query, then the entry's record.
Result<MachineSnapshot> refresh_machine_snapshot(MachineEntry& entry);

// Forgets what the controller said: firmware, banner, options, work area, status, settings and
// last error.
void reset_machine_facts(MachineEntry& entry);

// Drops any open link and opens a new one: the simulated controller without a port path, the
// entry's serial opener (at `baud`, 115200 when absent) with one. A streamed job ends as at a close. Then
// waits up to the greeting wait for the welcome line, which becomes the banner. Connecting sends nothing. On
// failure the entry is ERROR with the failure's text as its last error.
Result<MachineSnapshot> open_machine_link(MachineEntry& entry, const std::optional<std::string>& port_path,
                                          std::optional<std::uint32_t> baud);

// Closes a link whose device went away after `error`: ERROR, the error's text as the last error,
// the controller's facts forgotten, and a streamed job ended (its buffered lines are unaccounted).
void close_lost_link(MachineEntry& entry, const AppError& error);

// Drops the link and forgets the controller's facts: DISCONNECTED. A RUNNING or PAUSED job ends
// ERRORED, since the acknowledgements of what the controller still buffers can never arrive.
// Never fails.
MachineSnapshot close_machine_link(MachineEntry& entry);

}  // namespace quorvex::machine
