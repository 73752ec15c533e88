#pragma once
// The `catalog` module, file by file (its tier and uses are in src/README.md): printer identification and the
// profile catalogue: `CatalogService` (the catalogue in force, loaded at start-up by `load_profile_catalog`,
// which takes a saved update that verifies; the fingerprint store with its write lock; what identification
// reads: the CUPS settings and `NetworkPrinterService`), the fingerprint store (`fingerprint_store`:
// `FingerprintStore` with `fingerprint_path`, `write_device_fingerprint` through the atomic writer,
// unreadable documents set aside, `load_saved_devices`, forgetting), identification (`identify`: `DeviceRef`,
// the device key, `build_fingerprint`, the CUPS-queue and network paths, the common ending), what it asks and
// keeps (`probes`: the USB device behind a queue's address, the queue's attributes exchange, the HTTP
// exchanges of the network probe; `serial_probes`: `RecordingLink` and the recording's turn into exchanges,
// the serial transport, `probe_marlin_port` over the 3D-printer status session, `query_grbl_identity` and
// `probe_grbl_machine` on the laser's locked entries, the one-port comparison through `machine`'s lookup),
// the serial path taking the machine and 3D-printer services, the signed update (`update`:
// `verify_catalog_update` with the control ceiling, through the self-updater's minisign verifier in its
// catalogue mode; `refresh`: `refresh_catalog`, the run's one check, `fetch_with_curl` through the process
// runner, the cache swapped in as one folder), the owner's printer drafts (`drafts`: `DraftStore`, the
// add-printer form, `write_printer_draft` and the drafts' step of identification), printer reports
// (`printer_report`: `build_report_payload` from the newest fingerprint and the draft with the reply rules
// per family, `redact_json_value`, `filter_txt_record` and the network request reduced to its path, the
// command's loaders, the screening of a kept report and `write_printer_report` into "printer-reports" or
// through the shell's save dialog, each file put in place through the atomic writer), and the compatibility
// report of the flatbed (`compatibility`: `gather_compatibility_inputs` from the stored inspection, vendor
// report, probe runs, channel map, profiles, rasters and adapters, `build_compatibility_matrix` with its
// fourteen rows and the evidence still needed, `render_compatibility_report_text`); below every module whose
// devices, records and updates it reads (`inspection`, `native_print` among them).
//
// The `catalog` group's service: the device-profile catalogue in force, and what stands on it.
// The start-up step builds it once from `load_profile_catalog`; commands and other subsystems
// read the catalogue through `state()` (a copy with `catalog_in_force`, or a match under the
// state's lock).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "catalog/compatibility.h"
#include "catalog/drafts.h"
#include "catalog/fingerprint_store.h"
#include "catalog/identify.h"
#include "catalog/printer_report.h"
#include "discovery/cups.h"
#include "platform/data_layout.h"
#include "platform/process.h"
#include "profile_catalog/match.h"
#include "profile_catalog/state.h"

namespace quorvex::catalog {

// The state the program starts with: the built-in catalogue, BUNDLED, with no verification time,
// no lowered profiles and no check yet. The built-in document is part of the program, so a
// failure to read it is a build defect: the program stops with "bundled profile catalog is valid"
// and the reader's message.
profile_catalog::CatalogView load_profile_catalog();

// The start-up load: the built-in catalogue, unless the update saved by an earlier run in
// `saved_folder` (`DataLayout::profile_catalog`, with its two files) verifies with `key` against
// the built-in catalogue's version. A missing or unreadable file, a signature that is not text or
// no key keeps the built-in catalogue silently; a refused pair keeps it and says why in lastCheck.

profile_catalog::CatalogView load_profile_catalog(const std::filesystem::path& saved_folder,
                                                  const std::optional<std::string>& key);

// What identification reads besides the catalogue: the CUPS tools with the USB bus, and the
// network printers the last scan found or the user added by address.
struct IdentificationSources {
    discovery::CupsSettings cups;
    std::shared_ptr<const netprinter::NetworkPrinterService> network;  // never null
    // The serial path's: all three null in a build that identifies no serial port.
    std::shared_ptr<machine::MachineService> machines;
    std::shared_ptr<printer3d::Printer3dService> printers3d;
    printer::TransportLog* transport_log = nullptr;
};

class CatalogService {
public:
    // The fingerprint store lives in the layout's "fingerprints" folder, the drafts in its
    // "printer-drafts" folder, kept printer reports in its "printer-reports" folder. `compat` is where the
    // compatibility report reads its inputs; they must outlive the service.
    CatalogService(profile_catalog::CatalogView initial, const platform::DataLayout& layout,
                   IdentificationSources sources, CompatibilitySources compat)
        : state_(std::move(initial)),
          fingerprints_(layout.fingerprints()),
          drafts_(layout.printer_drafts()),
          reports_(layout.printer_reports()),
          sources_(std::move(sources)),
          compat_(compat) {}

    // The catalogue in force with its provenance, for readers elsewhere in the program and for
    // the update that may replace it during the run.
    profile_catalog::CatalogState& state() { return state_; }
    const profile_catalog::CatalogState& state() const { return state_; }

    // `get_profile_catalog`: one consistent snapshot.
    profile_catalog::CatalogView view() const { return state_.view(); }
    // `match_profile_catalog`: every profile in force ranked against the device's facts.
    profile_catalog::MatchOutcome match(const profile_catalog::MatchInput& input) const {
        return state_.match(input);
    }

    // `identify_device`: reads the device, stores its fingerprint and answers the verdict against
    // a copy of the catalogue in force. Blocks on the CUPS tools or the network probe.
    Result<profile_catalog::DeviceIdentification> identify_device(const DeviceRef& device);
    // `list_device_fingerprints` and `forget_device_fingerprint`.
    SavedDevices list_device_fingerprints() const { return fingerprints_.load_saved_devices(); }
    Result<bool> forget_device_fingerprint(std::string_view key) const {
        return fingerprints_.forget_device_fingerprint(key);
    }

    // What the run's update check downloads with: `stop_refresh` ends its running curl with that
    // curl's process group, and any it would start later, so quitting never waits for a download.
    platform::ProcessStopper& download_stopper() { return download_stop_; }
    void stop_refresh() { download_stop_.stop(); }

    // `get_add_printer_form`, `save_printer_draft`, `list_printer_drafts` and
    // `delete_printer_draft` (a refused key or a failed removal is invalid input with its text).
    Result<AddPrinterForm> add_printer_form(std::string_view key) const;
    Result<Draft> save_printer_draft(const DraftInput& input) const;
    DraftListing list_printer_drafts() const { return drafts_.list_drafts(); }
    Result<bool> delete_printer_draft(std::string_view key) const;

    // `printer_report_payload`: the device's newest fingerprint and draft, reduced for the makers.
    Result<json::Value> printer_report_payload(std::string_view key) const {
        return catalog::printer_report_payload(fingerprints_, drafts_, key);
    }
    // `write_printer_report`: keeps a report text in "printer-reports", or where the owner chooses
    // in the shell's save dialog (which this blocks on).
    Result<std::optional<std::string>> write_printer_report(state::SaveDialog* dialog, std::string_view text,
                                                            bool to_file) const;

    // `get_compatibility_report`: built from what is stored at this moment.
    Result<CompatibilityReport> compatibility_report() const { return gather_compatibility_inputs(compat_); }
    // `export_compatibility_report`: the report's text at `path`, replacing an earlier file in one
    // step; a report that cannot be built touches no file. No folder is created.
    Status export_compatibility_report(const std::filesystem::path& path) const;

private:
    profile_catalog::CatalogState state_;
    FingerprintStore fingerprints_;  // holds the one write lock of the fingerprints
    DraftStore drafts_;
    std::filesystem::path reports_;
    IdentificationSources sources_;
    platform::ProcessStopper download_stop_;
    CompatibilitySources compat_;
};

}  // namespace quorvex::catalog
