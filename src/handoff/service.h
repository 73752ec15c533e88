#pragma once
// The `handoff` module, file by file (its tier and uses are in src/README.md): hand-offs to other programs:
// delivery of a job's artwork and manifest into a watched folder (`delivery`), `HandoffService` (the hand-off
// folders, the delivery and its ledger row, and the catalogue's search folders, read from the environment
// once when it is built), and the external applications and links (`external_apps`: the catalogue, files
// opened with `gio launch` or the program itself, `show_in_file_manager` through the file manager over D-Bus
// or `xdg-open` on the folder, https and mailto checks through libcurl's and uriparser's URL parsers).
//
// The hand-off service: what the hand-off folder, delivery ledger and external-application
// commands work on (the database, the managed artwork store, and where the desktop's programs are
// looked for). Built once by the start-up step.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "handoff/external_apps.h"
#include "models/handoff.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::handoff {

class HandoffService {
public:
    // `search`: where the catalogue looks for programs, fixed for the service's life.
    HandoffService(Guarded<db::Connection>& db, platform::DataLayout layout, AppSearch search)
        : db_(db), layout_(std::move(layout)), search_(std::move(search)) {}

    // The folder of the managed artwork store.
    std::filesystem::path store_dir() const { return layout_.artwork_store(); }

    // The registered hand-off folders and the delivery ledger (their rules are the repository's).
    Result<std::vector<models::HandoffFolder>> list_folders();
    Result<models::HandoffFolder> save_folder(std::optional<std::string> id, std::string_view name,
                                              std::string_view path, std::optional<std::string_view> note);
    Status delete_folder(std::string_view id);
    Result<std::vector<models::HandoffDelivery>> list_deliveries();

    // Delivers the job's staged artwork and its manifest into the registered folder and records
    // the delivery in the ledger. The job's own record is not changed. The lock is taken for each
    // lookup and for the ledger insert, never while files are read or written; when the insert
    // fails, the delivered files stay in the folder without a ledger row.
    Result<models::HandoffDelivery> handoff_job(std::string_view job_id, std::string_view folder_id);

    // Opens an artwork's staged file with a catalogued program after checking the file against
    // the digest recorded at import. Blocks until the launcher has answered.
    Result<LaunchResult> open_artwork_in_external_app(std::string_view app_id, std::string_view artwork_id);

    // The catalogue with each program's installation checked now.
    std::vector<ExternalApp> external_apps() const;
    // Opens `file_path` with a catalogued program (open_file_with_app). Blocks.
    Result<LaunchResult> open_in_external_app(std::string_view app_id, std::string_view file_path) const;

private:
    Guarded<db::Connection>& db_;
    platform::DataLayout layout_;
    AppSearch search_;
};

}  // namespace quorvex::handoff
