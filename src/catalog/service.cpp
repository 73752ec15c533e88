/*
 * Loads the profile catalogue at start-up and carries out the service's longer commands. Loading
 * begins with the built-in document and replaces it only when a saved update verifies against it.
 * Identification sends the device to the probe for its kind, then hands the result to a common
 * ending together with the fingerprint store, the drafts and the catalogue in force. The other
 * commands combine the same stores and translate failures into the program's error type.
 */
#include "catalog/service.h"

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/panic.h"
#include "base/time.h"
#include "base/utf8.h"
#include "catalog/update.h"
#include "platform/data_layout.h"
#include "printer3d/clock.h"

namespace quorvex::catalog {

using profile_catalog::CatalogCheck;
using profile_catalog::CatalogSource;
using profile_catalog::CatalogView;

CatalogView load_profile_catalog() {
    auto builtin = profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    if (!builtin) panic("bundled profile catalog is valid: " + builtin.error());
    CatalogView view;
    view.source = CatalogSource::Bundled;
    view.catalog = std::move(*builtin);
    return view;
}

CatalogView load_profile_catalog(const std::filesystem::path& saved_folder,
                                 const std::optional<std::string>& key) {
    // The built-in view is the fallback for every early return below and also the baseline the
    // saved update is verified against.
    CatalogView view = load_profile_catalog();
    // Both files are read whether or not there is a key to check them with.
    auto catalog_bytes = read_file_text(saved_folder / platform::DataLayout::profile_catalog_file);
    auto signature = read_file_text(saved_folder / platform::DataLayout::profile_catalog_signature_file);
    if (!catalog_bytes || !signature || !is_valid_utf8(*signature) || !key) return view;

    auto verified = verify_catalog_update(view.catalog.profiles, view.catalog.catalog_version, *key,
                                          *catalog_bytes, *signature);
    if (!verified) {
        // The view keeps its bundled source and catalogue here; the failed check is the only thing
        // added to it.
        view.last_check = CatalogCheck{now_rfc3339(), false,
                                       "The saved catalog update was not used (" + verified.error() +
                                           "). Using the catalog built into this version."};
        return view;
    }
    // Replaces the profiles that verification was just given, so it has to follow that call.
    // Catalogue, capped list and source change together, and the view never mixes an update with
    // the bundled provenance.
    view.catalog = std::move(verified->catalog);
    view.control_capped = std::move(verified->control_capped);
    view.source = CatalogSource::Fetched;
    // The time of this start's verification, not of the download that saved the files.
    view.verified_at = now_rfc3339();
    return view;
}

Result<profile_catalog::DeviceIdentification> CatalogService::identify_device(const DeviceRef& device) {
    Result<ProbedDevice> probed = std::visit(
        [&](const auto& d) -> Result<ProbedDevice> {
            using T = std::decay_t<decltype(d)>;
            // Chosen at compile time for each alternative of DeviceRef; whatever is neither a CUPS
            // queue nor a network printer takes the serial branch.
            if constexpr (std::is_same_v<T, device_ref::CupsQueue>) {
                return probe_cups_queue(sources_.cups, d.name);
            } else if constexpr (std::is_same_v<T, device_ref::Network>) {
                return probe_network_printer(*sources_.network, d);
            } else {
                // All three are dereferenced below, so a single missing one is enough to answer
                // "unsupported".
                if (!sources_.machines || !sources_.printers3d || !sources_.transport_log) {
                    return fail(AppError::unsupported(
                        "identifying a serial port is not available in this build yet"));
                }
                return probe_serial_port({*sources_.machines, *sources_.printers3d, *sources_.transport_log,
                                          printer3d::system_printer3d_clock()},
                                         d);
            }
        },
        device);
    if (!probed) return fail(probed.error());
    // The catalogue is fetched after the probe has finished, so an update installed during a slow
    // probe already counts for this verdict.
    return finish_identification(fingerprints_, drafts_, state_.catalog_in_force(), std::move(*probed));
}

Result<AddPrinterForm> CatalogService::add_printer_form(std::string_view key) const {
    return build_add_printer_form(fingerprints_, drafts_, state_.catalog_in_force(), key);
}

Result<Draft> CatalogService::save_printer_draft(const DraftInput& input) const {
    return write_printer_draft(fingerprints_, drafts_, state_.catalog_in_force(), input, now_rfc3339());
}

Result<std::optional<std::string>> CatalogService::write_printer_report(state::SaveDialog* dialog,
                                                                        std::string_view text,
                                                                        bool to_file) const {
    // The catalog:: qualifier is needed: inside the class the plain name finds this member
    // function and hides the free one.
    return catalog::write_printer_report(reports_, dialog, text, to_file, std::chrono::system_clock::now());
}

Result<bool> CatalogService::delete_printer_draft(std::string_view key) const {
    auto removed = drafts_.delete_draft(key);
    // The store reports a plain text, which becomes an invalid-input error here; the store's own
    // true or false is passed on unchanged.
    if (!removed) return fail(AppError::invalid_input(removed.error()));
    return *removed;
}

Status CatalogService::export_compatibility_report(const std::filesystem::path& path) const {
    // Built completely before the path is touched, so a report that cannot be gathered leaves an
    // earlier export in place.
    auto report = compatibility_report();
    if (!report) return fail(report.error());
    // Under the final name in one step: a failed write keeps an earlier export whole.
    if (auto written =
            write_file_atomic(path, render_compatibility_report_text(*report), OnExisting::Replace);
        !written) {
        return fail(AppError::io(written.error().text()));
    }
    return {};
}

}  // namespace quorvex::catalog
