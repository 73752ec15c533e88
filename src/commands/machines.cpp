// The machine commands: connecting a GRBL machine (its serial port, or the Virtual ACMER),
// disconnecting it, and its live state. The work lives in the machine module.
#include "commands/machines.gen.h"

namespace quorvex::commands {

Result<machine::MachineSnapshot> machine_connect(machine::MachineService& service, MachineConnectArgs args) {
    return service.connect(args.machine_id, args.port_path, args.baud);
}

Result<machine::MachineSnapshot> machine_disconnect(machine::MachineService& service,
                                                    MachineDisconnectArgs args) {
    return service.disconnect(args.machine_id);
}

Result<machine::MachineSnapshot> machine_snapshot(machine::MachineService& service,
                                                  MachineSnapshotArgs args) {
    return service.snapshot(args.machine_id);
}

}  // namespace quorvex::commands
