// The USB status probing commands. The work is in usb_probe/ and printer/.
#include "commands/usb_probe.gen.h"

namespace quorvex::commands {

Result<printer::ProbePreview> preview_status_probe(usb_probe::UsbProbeService& service, PreviewStatusProbeArgs) {
    return service.preview_status_probe();
}

}  // namespace quorvex::commands
