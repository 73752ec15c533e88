#include "usb_probe/service.h"

#include "printer/probe_session.h"

namespace quorvex::usb_probe {

printer::ProbePreview UsbProbeService::preview_status_probe() const {
    printer::MockProbeTransport script = printer::build_preview_script();
    script.clock = &clock_;
    const printer::StatusSessionResult session = printer::run_status_session(script, clock_);
    printer::record_file_transport_event(transport_log_, printers_, preview_operation,
                                         session.failure ? "FAILED: " + *session.failure : std::string("OK"));
    return printer::probe_preview_of(session);
}

}  // namespace quorvex::usb_probe
