// The inspection commands. The work is in inspection/service, inspection/vendor and
// discovery/inspector.
#include "commands/inspection.gen.h"

namespace quorvex::commands {

Result<discovery::HardwareInspection> run_hardware_inspection(inspection::InspectionService& service,
                                                              RunHardwareInspectionArgs) {
    return service.run_hardware_inspection();
}

// The call carries a folder but no inspection, so what gets written is up to the service, not the
// caller.
Result<std::vector<std::string>> export_hardware_inspection(inspection::InspectionService& service,
                                                            ExportHardwareInspectionArgs args) {
    return service.export_hardware_inspection(args.dir);
}

Result<inspection::VendorPackageReport> inspect_vendor_package(inspection::InspectionService& service,
                                                               InspectVendorPackageArgs args) {
    return service.inspect_vendor_package(args.root_path);
}

// Unlike inspect_vendor_package, this takes no root_path: the package reported on is the service's
// choice, and args.dir is only passed on as the folder.
Result<std::vector<std::string>> export_vendor_package_report(inspection::InspectionService& service,
                                                              ExportVendorPackageReportArgs args) {
    return service.export_vendor_package_report(args.dir);
}

// The root and the relative path are handed over unjoined, so the service still knows which root
// the profile was named under.
Result<models::IccProfileRecord> import_vendor_icc(inspection::InspectionService& service,
                                                   ImportVendorIccArgs args) {
    return service.import_vendor_icc(args.root_path, args.rel_path);
}

// The redact choice is passed on as received, with no default applied here. Success carries no
// list of strings, unlike the two exports above.
Status export_transport_log(inspection::InspectionService& service, ExportTransportLogArgs args) {
    return service.export_transport_log(args.path, args.redact);
}

}  // namespace quorvex::commands
