// The device-profile catalogue commands: the catalogue in force with its provenance, and the
// match of one device's facts against it. The work is in catalog/ and profile_catalog/.
#include "commands/catalog.gen.h"

namespace quorvex::commands {

Result<profile_catalog::CatalogView> get_profile_catalog(catalog::CatalogService& service, GetProfileCatalogArgs) {
    return service.view();
}

Result<profile_catalog::MatchOutcome> match_profile_catalog(catalog::CatalogService& service,
                                                            MatchProfileCatalogArgs args) {
    return service.match(args.input);
}

}  // namespace quorvex::commands

namespace quorvex::commands {

Result<profile_catalog::DeviceIdentification> identify_device(catalog::CatalogService& service,
                                                              IdentifyDeviceArgs args) {
    return service.identify_device(args.device);
}

Result<catalog::SavedDevices> list_device_fingerprints(catalog::CatalogService& service, ListDeviceFingerprintsArgs) {
    return service.list_device_fingerprints();
}

Result<bool> forget_device_fingerprint(catalog::CatalogService& service, ForgetDeviceFingerprintArgs args) {
    return service.forget_device_fingerprint(args.device_key);
}

}  // namespace quorvex::commands
