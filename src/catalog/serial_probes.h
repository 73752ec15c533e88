#pragma once
// What identification asks a machine on a serial port, read-only, and how it keeps the lines:
// the link that records every line sent and received, the turn of that recording into
// exchanges, the transport record of a listed port, and the Marlin probe (the 3D-printer status
// session's M115 and report queries for 3.5 s of fixed 100 ms steps).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "machine/link.h"
#include "machine/ports.h"
#include "machine/registry.h"
#include "printer/transport_log.h"
#include "printer3d/clock.h"
#include "profile_catalog/fingerprint.h"

namespace quorvex::catalog {

// One line as a recording link saw it.
struct RecordedLine {
    bool sent = false;  // false: received
    std::string text;
    bool operator==(const RecordedLine&) const = default;
};

// The lines of one probe, in the order they went out or came in; shared between the link (which
// the session owns) and the probe (which reads it once the session is closed).
class Recording {
public:
    void add(bool sent, std::string text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({sent, std::move(text)});
    }
    std::vector<RecordedLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedLine> lines_;
};

// A machine link that passes every line through to the link it wraps and records what was sent
// (only when the write succeeded) and every line received. Real-time bytes are refused and never
// reach the device: identification has no business with feed holds and resets.
class RecordingLink final : public machine::MachineLink {
public:
    RecordingLink(std::unique_ptr<machine::MachineLink> inner, std::shared_ptr<Recording> recording)
        : inner_(std::move(inner)), recording_(std::move(recording)) {}

    Status write_line(std::string_view line) override;
    Status write_marlin_line(std::string_view line) override;
    // Invalid input: "identification sends no real-time bytes"; nothing is written.
    Status write_realtime(std::uint8_t byte) override;
    // A wrapped serial link is read without waiting, as the status session reads a bare one.
    Result<std::vector<std::string>> take_lines() override;
    bool is_simulation() const override { return inner_->is_simulation(); }
    // "SIMULATION: simulated GRBL link" or "GRBL link".
    std::string describe() const override;
    bool is_lost() const override { return inner_->is_lost(); }

private:
    std::unique_ptr<machine::MachineLink> inner_;
    std::shared_ptr<Recording> recording_;
};

// A sent line starts an exchange with an empty reply; a received line joins the last exchange's
// reply; received lines before anything was sent form a first exchange sent "(unsolicited)".
std::vector<profile_catalog::Exchange> exchanges_from_recording(const std::vector<RecordedLine>& recording);

// The port's path, its USB ids as four lower-case hex digits and its USB product name, as listed.
profile_catalog::transport::Serial build_serial_transport(const machine::SerialDeviceInfo& port);

// "(on connect)" with the controller's greeting first, when it sent one, then the query exchanges.
std::vector<profile_catalog::Exchange> prepend_connect_banner(const std::optional<std::string>& banner,
                                                              std::vector<profile_catalog::Exchange> queries);

// "The link stopped early: {reason}".
std::string stopped_early_note(std::string_view reason);

// The Marlin probe's length: fixed steps of 100 ms, at most 35 of them.
inline constexpr std::chrono::milliseconds marlin_probe_step{100};
inline constexpr std::chrono::milliseconds marlin_probe_length{3500};

struct MarlinProbe {
    std::vector<profile_catalog::Exchange> exchanges;
    std::optional<std::string> lost_reason;  // why the session gave up its link early
};

// Runs the 3D-printer status session over `link` (wrapped in a recording link) for at most 35
// steps, stepping it at T0 + 0.1 s … T0 + 3.5 s after a sleep of `clock` before each, and closes
// it, which closes the port, whatever happened. Fails only when the session cannot be opened.
Result<MarlinProbe> probe_marlin_port(std::unique_ptr<machine::MachineLink> link,
                                      const std::string& port_path, printer3d::Printer3dClock& clock);

// Whether two names lead to one listed port (a by-id link and its node are one port); a name
// that leads to no listed port is compared as given.
bool same_serial_port(const std::vector<machine::SerialDeviceInfo>& ports, std::string_view a,
                      std::string_view b);

// The identity questions to a GRBL controller on a locked machine entry, which must have no job
// running or paused and report Idle: "?" (its status report) then "$I" (its build info). Returns
// the greeting the controller sent when its link opened, if the entry keeps one, and the two
// exchanges; every reply is applied to the entry as the machine's own commands apply them.
struct GrblIdentity {
    std::optional<std::string> banner;
    std::vector<profile_catalog::Exchange> exchanges;
};
Result<GrblIdentity> query_grbl_identity(machine::MachineEntry& entry);

// What the GRBL probe found, and whether it came from a simulated controller.
struct GrblProbe {
    GrblIdentity identity;
    bool simulated = false;
};

// `entries`: every real machine's entry, locked in registry order for the whole probe. A machine
// connected on `path` is asked in place and stays connected; else the first disconnected one is
// connected on `path`, asked, and closed again with its last error put back. Each step is written
// to `log` as a read-only "identify_device …" event.
Result<GrblProbe> probe_grbl_machine(std::vector<std::pair<std::string, machine::MachineEntry*>> entries,
                                     const std::vector<machine::SerialDeviceInfo>& ports,
                                     const std::string& path, printer::TransportLog& log);

// The "sent" texts joined with ",": what the close event of a Marlin probe reports.
std::string join_sent_requests(const std::vector<profile_catalog::Exchange>& exchanges);

}  // namespace quorvex::catalog
