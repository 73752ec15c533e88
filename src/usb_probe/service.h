#pragma once
// The USB status probing commands' service. It holds the link openers of the two USB printers (the
// same ones their adapters use), the transport log and the adapters, whose state the log entries
// name.
#include "base/app_error.h"
#include "printer/manager.h"
#include "printer/probe_clock.h"
#include "printer/probe_mock.h"
#include "printer/transport_log.h"

namespace quorvex::usb_probe {

inline constexpr std::string_view preview_operation = "probe_dry_run (preview — no bytes sent to hardware)";

class UsbProbeService {
public:
    // The log and the adapters must outlive the service.
    UsbProbeService(printer::TransportLog& transport_log, const printer::AdapterManager& printers,
                    printer::UsbLinkOpeners openers, printer::ProbeClock& clock = printer::steady_probe_clock())
        : transport_log_(transport_log), printers_(printers), openers_(std::move(openers)), clock_(clock) {}

    // Every packet the read-only probe would send, from the session run against the scripted
    // printer; touches no device and ignores the hardware switch. One transport-log entry after the
    // session: "OK" when it succeeded, "FAILED: <failure>" otherwise.
    printer::ProbePreview preview_status_probe() const;

    const printer::UsbLinkOpeners& openers() const { return openers_; }

private:
    printer::TransportLog& transport_log_;
    const printer::AdapterManager& printers_;
    printer::UsbLinkOpeners openers_;
    printer::ProbeClock& clock_;
};

}  // namespace quorvex::usb_probe
