// The 3D printer status link commands: open it on a serial port, close it, read it. The work
// lives in the printer3d module.
#include "commands/printer3d.gen.h"

namespace quorvex::commands {

Result<printer3d::Printer3dLinkSnapshot> printer3d_connect(printer3d::Printer3dService& service,
                                                           Printer3dConnectArgs args) {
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

}  // namespace quorvex::commands
