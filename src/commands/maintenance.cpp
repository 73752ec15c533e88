// The maintenance commands: photos on the shop log's entries with the measurement of a
// photographed nozzle check (the shop service), and the camera's placement snapshot saved where
// the user chose.
#include "commands/maintenance.gen.h"

#include "base/export_writer.h"
#include "base/png_signature.h"

namespace quorvex::commands {

namespace {
constexpr std::uint64_t snapshot_limit = 41943040;
constexpr ExportKind snapshot_kind{"png", "snapshot", "the camera snapshot"};
}  // namespace

Result<models::MaintenanceEvent> attach_maintenance_photo(shop::ShopService& service,
                                                          AttachMaintenancePhotoArgs args) {
    return service.attach_maintenance_photo(args.event_id, args.path, args.png_bytes, args.source);
}

Result<models::MaintenanceEvent> analyze_nozzle_photo(shop::ShopService& service,
                                                      AnalyzeNozzlePhotoArgs args) {
    return service.analyze_nozzle_photo(args.event_id, args.photo_id, args.rows);
}

// The picture is the front end's composition; only its signature is looked at, before the path.
Result<std::uint64_t> write_camera_snapshot(WriteCameraSnapshotArgs args) {
    if (!has_png_signature(args.png_bytes)) {
        return fail(AppError::invalid_input("The snapshot is not a PNG image, so it was not written."));
    }
    return write_export_atomic(args.path, args.png_bytes, snapshot_limit, snapshot_kind);
}

}  // namespace quorvex::commands
