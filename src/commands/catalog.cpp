// The device-profile catalogue commands: the catalogue in force with its provenance, the match of
// one device's facts against it, and the compatibility report. The work is in catalog/ and
// profile_catalog/.
#include "commands/catalog.gen.h"

namespace quorvex::commands {

Result<profile_catalog::CatalogView> get_profile_catalog(catalog::CatalogService& service, GetProfileCatalogArgs) {
    return service.view();
}

Result<profile_catalog::MatchOutcome> match_profile_catalog(catalog::CatalogService& service,
                                                            MatchProfileCatalogArgs args) {
    return service.match(args.input);
}

Result<catalog::CompatibilityReport> get_compatibility_report(catalog::CatalogService& service,
                                                              GetCompatibilityReportArgs) {
    return service.compatibility_report();
}

Status export_compatibility_report(catalog::CatalogService& service, ExportCompatibilityReportArgs args) {
    return service.export_compatibility_report(args.path);
}

}  // namespace quorvex::commands
