// The system print commands: printing a job through a CUPS queue, its plan, and the page saved
// for printing by hand. The work and its rules are in print_page/.
#include "commands/print_page.gen.h"

namespace quorvex::commands {

Result<print_page::PrintPageExport> export_print_page(print_page::PrintPageService& service, ExportPrintPageArgs args) {
    return service.write_print_page(args.id, args.dest);
}

Result<print_page::SystemPrintPlan> get_system_print_plan(print_page::PrintPageService& service,
                                                          GetSystemPrintPlanArgs args) {
    return service.plan_system_print(args.id);
}

Result<print_page::SystemPrintJobReply> system_print_job(print_page::PrintPageService& service,
                                                         SystemPrintJobArgs args) {
    return service.system_print_job(args.req);
}

}  // namespace quorvex::commands
