// The inspection commands. The work is in inspection/service and discovery/inspector.
#include "commands/inspection.gen.h"

namespace quorvex::commands {

Result<discovery::HardwareInspection> run_hardware_inspection(inspection::InspectionService& service,
                                                              RunHardwareInspectionArgs) {
    return service.run_hardware_inspection();
}

Result<std::vector<std::string>> export_hardware_inspection(inspection::InspectionService& service,
                                                            ExportHardwareInspectionArgs args) {
    return service.export_hardware_inspection(args.dir);
}

}  // namespace quorvex::commands
