#pragma once
// A real database in a temporary folder, opened and migrated as the program does at start-up,
// behind the same mutex the application context uses.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/guarded.h"
#include "db/connection.h"
#include "db/open.h"
#include "models/job.h"
#include "testing/temp_dir.h"

namespace quorvex::db::testing {

inline std::unique_ptr<Connection> must(Result<std::unique_ptr<Connection>> conn) {
    if (!conn) throw std::runtime_error(conn.error().message());
    return std::move(*conn);
}

struct RecordsDb {
    quorvex::testing::TempDir dir;
    Guarded<Connection> db{must(open_database(dir / "quorvex.db"))};

    void exec(const std::string& sql, const std::vector<SqlValue>& params = {}) {
        auto conn = db.lock();
        auto done = conn->execute(sql, params);
        ASSERT_TRUE(done) << sql << ": " << done.error().message();
    }
    std::string text(const std::string& sql) {
        auto conn = db.lock();
        auto stmt = conn->prepare(sql);
        if (!stmt) return "prepare: " + stmt.error().message();
        auto more = stmt->step();
        if (!more || !*more) return "<none>";
        return stmt->row().is_null(0) ? "NULL" : stmt->row().text(0);
    }
    // An artwork row with the given id and content hash, never measured.
    void add_artwork(const std::string& id, const std::string& sha256 = std::string(64, 'a')) {
        exec(
            "INSERT INTO artwork (id, file_name, source_path, format, width_px, height_px, dpi_x, dpi_y, "
            "dpi_assumed, has_alpha, file_size_bytes, sha256, thumb_path, preview_path, imported_at) VALUES "
            "(?1, 'logo.png', '/tmp/logo.png', 'png', 100, 50, 300, 300, 0, 1, 1234, ?2, NULL, NULL, "
            "'2026-01-01T00:00:00Z')",
            {id, sha256});
    }
};

// The value of a call that must succeed; its error's display text thrown otherwise.
template <typename T>
T ok(Result<T> r) {
    if (!r) throw std::runtime_error(r.error().message());
    return std::move(*r);
}

// The display text of a call that must fail; "<succeeded>" when it did not.
template <typename T>
std::string error_of(const Result<T>& r) {
    return r ? std::string("<succeeded>") : r.error().message();
}
inline std::string error_of(const Status& r) {
    return r ? std::string("<succeeded>") : r.error().message();
}

// A job on built-in rows that exist in every fresh database.
inline models::JobData sample_job(const std::string& id, const std::string& artwork_id,
                                  std::int64_t position = 0) {
    models::JobData job;
    job.id = id;
    job.name = "Tee " + id;
    job.artwork_id = artwork_id;
    job.platen_id = "platen-a4";
    job.printer_profile_id = "zuzur-a3-l1800";
    job.placement = models::Placement{10, 20, 150, 100, 0, false};
    job.settings.garment_color = "Black";
    job.status = models::JobStatus::Preparing;
    job.quantity = 3;
    job.queue_position = position;
    job.created_at = "2026-01-01T00:00:00Z";
    job.updated_at = "2026-01-01T00:00:00Z";
    return job;
}

}  // namespace quorvex::db::testing
