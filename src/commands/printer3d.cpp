// The 3D printer commands: the read-only status link (open it on a serial port, close it, read
// it) and supervised control (connect, snapshot, act, disconnect). The work lives in the
// printer3d module.
#include "commands/printer3d.gen.h"
#include "printer3d/gcode_file.h"

namespace quorvex::commands {

Result<printer3d::Printer3dLinkSnapshot> printer3d_connect(printer3d::Printer3dService& service,
                                                           Printer3dConnectArgs args) {
    // Opens the status link only; supervised control has its own connect and disconnect, so a
    // change to one pair does not alter the other here.
    return service.connect(args.path);
}

Result<printer3d::Printer3dLinkSnapshot> printer3d_disconnect(printer3d::Printer3dService& service,
                                                              Printer3dDisconnectArgs) {
    return service.disconnect();
}

Result<printer3d::Printer3dLinkSnapshot> printer3d_snapshot(printer3d::Printer3dService& service,
                                                            Printer3dSnapshotArgs) {
    return service.snapshot();
}

Result<printer3d::ControlSnapshot> printer3d_control_connect(printer3d::Printer3dService& service,
                                                             Printer3dControlConnectArgs args) {
    // Connecting goes through the service itself, whereas the later control calls go through the
    // object that control() returns.
    return service.control_connect(args.target, args.supervised);
}

Result<std::optional<printer3d::ControlSnapshot>> printer3d_control_snapshot(
    printer3d::Printer3dService& service, Printer3dControlSnapshotArgs) {
    // The optional lets a success carry no snapshot, which a caller must tell apart from an error
    // before reading any field.
    return service.control().snapshot();
}

Result<printer3d::ControlSnapshot> printer3d_control_act(printer3d::Printer3dService& service,
                                                         Printer3dControlActArgs args) {
    // The action is forwarded without a check here on whether control is connected.
    return service.control().act(args.action);
}

Status printer3d_control_disconnect(printer3d::Printer3dService& service,
                                    Printer3dControlDisconnectArgs args) {
    // Leaving force out means false: absent gives false, false gives false, and only an explicit
    // true asks for a forced disconnect.
    return service.control().disconnect(args.force.value_or(false));
}

Result<printer3d::HeatPlan> printer3d_heat_plan(Printer3dHeatPlanArgs args) {
    // Works from the path alone and takes no printer service, so it reads nothing from the link or
    // control state.
    return printer3d::read_heat_plan(args.path);
}

}  // namespace quorvex::commands
