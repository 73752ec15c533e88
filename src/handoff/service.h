#pragma once
// The hand-off service: what the hand-off folder, delivery ledger and external-application
// commands work on (the database and the managed artwork store). Built once by the start-up step.
#include <filesystem>
#include <string_view>

#include "base/app_error.h"
#include "base/guarded.h"
#include "models/handoff.h"
#include "platform/data_layout.h"

namespace quorvex::db {
class Connection;
}

namespace quorvex::handoff {

struct LaunchResult;

class HandoffService {
public:
    HandoffService(Guarded<db::Connection>& db, std::filesystem::path data_dir)
        : db_(db), data_dir_(std::move(data_dir)) {}

    Guarded<db::Connection>& db() { return db_; }
    // The folder of the managed artwork store.
    std::filesystem::path store_dir() const { return platform::DataLayout(data_dir_).artwork_store(); }

    // Delivers the job's staged artwork and its manifest into the registered folder and records
    // the delivery in the ledger. The job's own record is not changed. The lock is taken for each
    // lookup and for the ledger insert, never while files are read or written; when the insert
    // fails, the delivered files stay in the folder without a ledger row.
    Result<models::HandoffDelivery> handoff_job(std::string_view job_id, std::string_view folder_id);

    // Opens an artwork's staged file with a catalogued program after checking the file against
    // the digest recorded at import. Blocks until the launcher has answered.
    Result<LaunchResult> open_artwork_in_external_app(std::string_view app_id, std::string_view artwork_id);

private:
    Guarded<db::Connection>& db_;
    std::filesystem::path data_dir_;
};

}  // namespace quorvex::handoff
