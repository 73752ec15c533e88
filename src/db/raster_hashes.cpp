#include "db/raster_hashes.h"

namespace quorvex::db {

Result<std::vector<std::string>> list_raster_settings_hashes(Connection& conn) {
    auto stmt = conn.prepare("SELECT DISTINCT settings_hash FROM job_rasters");
    if (!stmt) return fail(stmt.error());
    std::vector<std::string> hashes;
    auto ok = stmt->for_each([&](const Row& row) -> Status {
        auto hash = row.checked_text(0);
        if (!hash) return fail(hash.error());
        hashes.push_back(std::move(*hash));
        return {};
    });
    if (!ok) return fail(ok.error());
    return hashes;
}

}  // namespace quorvex::db
