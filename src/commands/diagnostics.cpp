// The support package commands. The work is in discovery/diagnostics.
#include "commands/diagnostics.gen.h"

namespace quorvex::commands {

Result<discovery::DiagnosticsBundle> get_diagnostics(discovery::DiagnosticsService& service,
                                                     GetDiagnosticsArgs) {
    return service.build_diagnostics_bundle();
}

Status export_diagnostics(discovery::DiagnosticsService& service, ExportDiagnosticsArgs args) {
    return service.export_diagnostics(args.path);
}

}  // namespace quorvex::commands
