#pragma once
// The `usb_probe` module, file by file (its tier and uses are in src/README.md): the USB status probing
// commands: `UsbProbeService` (the connection, the activity log, the transport log, the adapters and the link
// openers of the two USB printers, shared with their adapters: the read-only status probe and device-ID read
// of the board, each logged and stored as one probe run whatever its outcome, the evidence and ink history
// read back, and the preview of the status session against the scripted printer, logged after it ran).
//
// The USB status probing commands' service: the read-only status probe and device-ID read of the
// flatbed printer board, each stored as one probe_runs row whatever its outcome, the stored
// evidence and ink history read back, and the preview against the scripted printer. It holds the
// link openers of the two USB printers (the same ones their adapters use), the transport log and
// the adapters, whose state the log entries name.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "db/row_reader.h"
#include "discovery/ink_history.h"
#include "discovery/probe_evidence.h"
#include "printer/device_id.h"
#include "printer/manager.h"
#include "printer/probe_clock.h"
#include "printer/probe_mock.h"
#include "printer/probe_session.h"
#include "printer/transport_log.h"
#include "printer/zuzur.h"
#include "state/app_ctx.h"

namespace quorvex::usb_probe {

inline constexpr std::string_view preview_operation = "probe_dry_run (preview — no bytes sent to hardware)";

enum class ClaimStatus : std::uint8_t { NotAttempted, Claimed, Failed };

struct ProbeEndpoints {
    std::uint8_t interface_number = 0;
    std::uint8_t alt_setting = 0;
    std::string bulk_in;   // "0x85"
    std::string bulk_out;  // "0x04"
    bool operator==(const ProbeEndpoints&) const = default;
};

struct StatusProbeReport {
    bool device_present = false;
    ClaimStatus claim = ClaimStatus::NotAttempted;
    std::optional<ProbeEndpoints> endpoints;
    std::optional<printer::StatusSessionResult> session;
    std::optional<std::string> failure;
};

struct DeviceIdReport {
    bool device_present = false;
    ClaimStatus claim = ClaimStatus::NotAttempted;
    std::optional<ProbeEndpoints> endpoints;
    std::optional<printer::DeviceIdReply> device_id;
    std::optional<bool> matches_recorded_identity;
    std::optional<std::string> identity_note;
    std::optional<std::string> failure;
};

class UsbProbeService {
public:
    // Everything given must outlive the service.
    UsbProbeService(db::Database& db, state::ActivityLog& activity_log, printer::TransportLog& transport_log,
                    const printer::AdapterManager& printers, printer::UsbLinkOpeners openers,
                    printer::ProbeClock& clock = printer::steady_probe_clock())
        : db_(db),
          activity_log_(activity_log),
          transport_log_(transport_log),
          printers_(printers),
          openers_(std::move(openers)),
          clock_(clock) {}

    // Opens the board, runs the read-only D4 status session, releases it, logs every frame and a
    // summary, and stores the run. Every failure is in the report.
    StatusProbeReport run_status_probe();

    // Opens the board, asks for its IEEE 1284 device id (the control request only), compares it
    // with the identity on record, logs the exchange and stores the run.
    DeviceIdReport read_usb_device_id();

    Result<discovery::ProbeEvidenceSummary> latest_probe_evidence() const;
    Result<discovery::InkReadingHistory> ink_reading_history() const;

    // Every packet the read-only probe would send, from the session run against the scripted
    // printer; touches no device and ignores the hardware switch. One transport-log entry after the
    // session: "OK" when it succeeded, "FAILED: <failure>" otherwise.
    printer::ProbePreview preview_status_probe() const;

    const printer::UsbLinkOpeners& openers() const { return openers_; }

private:
    db::Database& db_;
    state::ActivityLog& activity_log_;
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    printer::UsbLinkOpeners openers_;
    printer::ProbeClock& clock_;
};

// "matches recorded identity (…)" or "differs from recorded identity: …"; true on a match.
std::pair<bool, std::string> compare_with_recorded_identity(const std::optional<std::string>& mdl,
                                                            const std::optional<std::string>& cmd);

}  // namespace quorvex::usb_probe

namespace quorvex::json {

template <>
struct EnumTraits<usb_probe::ClaimStatus> {
    static constexpr std::array<std::string_view, 3> names{"NOT_ATTEMPTED", "CLAIMED", "FAILED"};
};

template <>
struct RecordTraits<usb_probe::ProbeEndpoints> {
    using T = usb_probe::ProbeEndpoints;
    static constexpr std::string_view name = "ProbeEndpoints";
    static constexpr auto fields =
        std::make_tuple(field("interfaceNumber", &T::interface_number), field("altSetting", &T::alt_setting),
                        field("bulkIn", &T::bulk_in), field("bulkOut", &T::bulk_out));
};

template <>
struct RecordTraits<usb_probe::StatusProbeReport> {
    using T = usb_probe::StatusProbeReport;
    static constexpr std::string_view name = "StatusProbeReport";
    static constexpr auto fields = std::make_tuple(
        field("devicePresent", &T::device_present), field("claim", &T::claim),
        field("endpoints", &T::endpoints), field("session", &T::session), field("failure", &T::failure));
};

template <>
struct RecordTraits<usb_probe::DeviceIdReport> {
    using T = usb_probe::DeviceIdReport;
    static constexpr std::string_view name = "DeviceIdReport";
    static constexpr auto fields =
        std::make_tuple(field("devicePresent", &T::device_present), field("claim", &T::claim),
                        field("endpoints", &T::endpoints), field("deviceId", &T::device_id),
                        field("matchesRecordedIdentity", &T::matches_recorded_identity),
                        field("identityNote", &T::identity_note), field("failure", &T::failure));
};

}  // namespace quorvex::json
