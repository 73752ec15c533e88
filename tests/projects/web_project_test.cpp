// "save_project" in one quorvex-web process and "load_project" in a second one with a data folder
// of its own: two installations, the picture brought in through the real import.
#ifdef QUORVEX_WEB_BIN
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "artwork/pictures.h"
#include "base/digest.h"
#include "base/json.h"
#include "db/job_writes.h"
#include "db/open.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::projects::web_project_tests {
namespace {
namespace fs = std::filesystem;
using json::Value;

// The folder a process keeps below the home path it was given. The test uses it to open the
// database and read the stored picture directly, past the commands.
fs::path data_dir(const testing::TempDir& home) {
    return home.path() / "com.quorvex.redozuvizera";
}

TEST(ProjectCommands, SavedInOneInstallationOpenedInAnother) {
    testing::TempDir home_a, home_b;
    testing::WebProcess a{QUORVEX_WEB_BIN, home_a.path(), {{"QUORVEX_LOG", "error"}}};
    testing::WebProcess b{QUORVEX_WEB_BIN, home_b.path(), {{"QUORVEX_LOG", "error"}}};
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());

    const fs::path picture = home_a.path() / "logo.png";
    // The encoded bytes are kept because the copy in the second installation is compared with them
    // byte for byte.
    const auto png = artwork::testpics::save(artwork::testpics::picture(40, 30, 4), ".png");
    artwork::testpics::write_file(picture, png);
    const Value art = a.ok("import_artwork", json::write(Value{{"path", picture.string()}}));

    // The queued job, written as the queue writes one.
    {
        auto conn = db::open_database(data_dir(home_a) / "quorvex.db");
        ASSERT_TRUE(conn);
        // Guarded takes over the connection and ends with this block, so the test's own handle is
        // gone before "save_project" runs.
        Guarded<db::Connection> db(std::move(*conn));
        models::JobData job;
        job.id = "6f1d8a52-3c1e-4a57-9d7e-0b6f7e3c2a11";
        job.name = "Logo";
        job.artwork_id = art["id"].get<std::string>();
        job.platen_id = "platen-a4";
        job.printer_profile_id = "zuzur-a3-l1800";
        job.placement = {
            .x_mm = 0, .y_mm = 0, .width_mm = 50, .height_mm = 40, .rotation_deg = 0, .mirrored = false};
        // A finished job, 4 of 4 copies done, gives the load something to reset: the second
        // installation must report READY with 0 completed while the quantity stays 4.
        job.status = models::JobStatus::Complete;
        job.quantity = 4;
        job.completed_quantity = 4;
        job.created_at = job.updated_at = "2026-12-17T00:00:00+00:00";
        ASSERT_TRUE(db::insert_job_at_end(db, job));
    }
    const fs::path file = home_a.path() / "logo.quorvex";
    EXPECT_TRUE(a.ok("save_project", json::write(Value{{"path", file.string()},
                                                       {"jobId", "6f1d8a52-3c1e-4a57-9d7e-0b6f7e3c2a11"}}))
                    .is_null());
    EXPECT_EQ(a.refused("save_project", json::write(Value{{"path", file.string()}, {"jobId", "x"}})),
              "Not found: Job x not found");

    const Value job = b.ok("load_project", json::write(Value{{"path", file.string()}}));
    EXPECT_EQ(job["status"], "READY");
    EXPECT_EQ(job["quantity"], 4);
    EXPECT_EQ(job["completedQuantity"], 0);
    // The second installation had no jobs, so the loaded one gets the first position.
    EXPECT_EQ(job["queuePosition"], 0);
    EXPECT_EQ(job["platenId"], "platen-a4");
    // The folder is named after the artwork id, which is taken from the second installation's
    // reply.
    const fs::path restored =
        data_dir(home_b) / "artwork" / job["artworkId"].get<std::string>() / "original.png";
    EXPECT_EQ(artwork::testpics::read_file(restored), png);

    // The file exists but holds no bytes, so the refusal comes from parsing, not from a missing
    // file. Only the start is compared because more detail follows the colon.
    artwork::testpics::write_file(home_b.path() / "empty.quorvex", std::string_view(""));
    EXPECT_TRUE(
        b.refused("load_project", json::write(Value{{"path", (home_b.path() / "empty.quorvex").string()}}))
            .starts_with("Invalid input: Not a valid .quorvex file (JSON parse failed): "));
}

}  // namespace
}  // namespace quorvex::projects::web_project_tests
#endif
