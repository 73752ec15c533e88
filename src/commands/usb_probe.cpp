// The USB status probing commands. The work is in usb_probe/, discovery/ and printer/.
#include "commands/usb_probe.gen.h"

namespace quorvex::commands {

// None of these handlers reads its arguments, which is why the structs are unnamed; the service
// alone picks the device and the data.
Result<discovery::InkReadingHistory> ink_reading_history(usb_probe::UsbProbeService& service,
                                                         InkReadingHistoryArgs) {
    return service.ink_reading_history();
}

Result<discovery::ProbeEvidenceSummary> latest_probe_evidence(usb_probe::UsbProbeService& service,
                                                              LatestProbeEvidenceArgs) {
    return service.latest_probe_evidence();
}

Result<printer::ProbePreview> preview_status_probe(usb_probe::UsbProbeService& service,
                                                   PreviewStatusProbeArgs) {
    // Returns a preview type distinct from the report of run_status_probe, and calls a separate
    // service method.
    return service.preview_status_probe();
}

Result<usb_probe::DeviceIdReport> read_usb_device_id(usb_probe::UsbProbeService& service,
                                                     ReadUsbDeviceIdArgs) {
    return service.read_usb_device_id();
}

Result<usb_probe::StatusProbeReport> run_status_probe(usb_probe::UsbProbeService& service,
                                                      RunStatusProbeArgs) {
    // Nothing here requires preview_status_probe to have been called first; an order between the
    // two would have to be kept by the caller or the service.
    return service.run_status_probe();
}

}  // namespace quorvex::commands
