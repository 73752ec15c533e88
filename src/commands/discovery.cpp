// The hardware discovery commands. The work is in discovery/.
#include "commands/discovery.gen.h"

namespace quorvex::commands {

Result<discovery::HardwareReport> discover_hardware(discovery::DiscoveryService& service,
                                                    DiscoverHardwareArgs) {
    return service.discover_hardware();
}

}  // namespace quorvex::commands
