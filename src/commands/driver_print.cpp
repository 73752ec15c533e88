// The system print commands: printing a job through a CUPS queue, its plan, and the page saved
// for printing by hand. The work and its rules are in driver_print/.
#include "commands/driver_print.gen.h"

namespace quorvex::commands {

Result<driver_print::PrintPageExport> export_print_page(driver_print::DriverPrintService& service,
                                                        ExportPrintPageArgs args) {
    return service.write_print_page(args.id, args.dest);
}

Result<driver_print::SystemPrintPlan> get_system_print_plan(driver_print::DriverPrintService& service,
                                                            GetSystemPrintPlanArgs args) {
    return service.plan_system_print(args.id);
}

Result<driver_print::SystemPrintJobReply> system_print_job(driver_print::DriverPrintService& service,
                                                           SystemPrintJobArgs args) {
    return service.system_print_job(args.req);
}

}  // namespace quorvex::commands
