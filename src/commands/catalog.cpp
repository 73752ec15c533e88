// The device-profile catalogue commands: the catalogue in force with its provenance, the match of
// one device's facts against it, and the compatibility report. The work is in catalog/ and
// profile_catalog/.
#include "commands/catalog.gen.h"

namespace quorvex::commands {

// Takes no arguments from the caller; the unnamed parameter only keeps the same shape as the other
// commands.
Result<profile_catalog::CatalogView> get_profile_catalog(catalog::CatalogService& service,
                                                         GetProfileCatalogArgs) {
    return service.view();
}

// The facts to match come whole in args.input, so the caller need not have saved the device first.
Result<profile_catalog::MatchOutcome> match_profile_catalog(catalog::CatalogService& service,
                                                            MatchProfileCatalogArgs args) {
    return service.match(args.input);
}

Result<catalog::CompatibilityReport> get_compatibility_report(catalog::CatalogService& service,
                                                              GetCompatibilityReportArgs) {
    return service.compatibility_report();
}

// Goes by a path the caller supplies and replies with a Status, where get_compatibility_report
// returns the report itself.
Status export_compatibility_report(catalog::CatalogService& service, ExportCompatibilityReportArgs args) {
    return service.export_compatibility_report(args.path);
}

}  // namespace quorvex::commands

namespace quorvex::commands {

// Takes a device and returns an identification, a different type from the MatchOutcome of
// match_profile_catalog.
Result<profile_catalog::DeviceIdentification> identify_device(catalog::CatalogService& service,
                                                              IdentifyDeviceArgs args) {
    return service.identify_device(args.device);
}

Result<catalog::SavedDevices> list_device_fingerprints(catalog::CatalogService& service,
                                                       ListDeviceFingerprintsArgs) {
    return service.list_device_fingerprints();
}

// Success carries a bool as well, so a caller must read the value and not take the lack of an
// error as the whole answer.
Result<bool> forget_device_fingerprint(catalog::CatalogService& service, ForgetDeviceFingerprintArgs args) {
    return service.forget_device_fingerprint(args.device_key);
}

}  // namespace quorvex::commands

namespace quorvex::commands {

// The device_key given here is the same kind of argument that printer_report_payload and
// delete_printer_draft take, which ties the steps for one device together.
Result<catalog::AddPrinterForm> get_add_printer_form(catalog::CatalogService& service,
                                                     GetAddPrinterFormArgs args) {
    return service.add_printer_form(args.device_key);
}

// Returns the draft as the service holds it after saving, not just a success.
Result<catalog::Draft> save_printer_draft(catalog::CatalogService& service, SavePrinterDraftArgs args) {
    return service.save_printer_draft(args.input);
}

Result<catalog::DraftListing> list_printer_drafts(catalog::CatalogService& service, ListPrinterDraftsArgs) {
    return service.list_printer_drafts();
}

// Gives free-form JSON instead of a fixed record, for the caller to show or pass on.
Result<json::Value> printer_report_payload(catalog::CatalogService& service, PrinterReportPayloadArgs args) {
    return service.printer_report_payload(args.device_key);
}

// The one command here that needs the application, for its save dialog. It is given the report's
// JSON, not a device key, so what goes out is what the caller sends. The optional text means that
// a success can come back with no string.
Result<std::optional<std::string>> write_printer_report(catalog::CatalogService& service, state::App& app,
                                                        WritePrinterReportArgs args) {
    return service.write_printer_report(app.save_dialog, args.json, args.to_file);
}

Result<bool> delete_printer_draft(catalog::CatalogService& service, DeletePrinterDraftArgs args) {
    return service.delete_printer_draft(args.device_key);
}

}  // namespace quorvex::commands
