// A start killed in the middle of a migration must lose nothing: WAL and the one transaction
// per migration leave the database at the last committed migration, and the next start
// finishes from there.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/migrations.h"
#include "db/open.h"
#include "fixture_db.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace quorvex::db {
namespace {

namespace fs = std::filesystem;

pid_t spawn_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUORVEX_DB_MIGRATE_CHILD));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, QUORVEX_DB_MIGRATE_CHILD, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Rows a shop would lose if a crash ate committed work.
void insert_shop_rows(Connection& conn) {
    auto ok = conn.execute_batch(
        "INSERT INTO settings VALUES ('cost_profile', '{\"ink\":0.12}', 't');INSERT INTO printer_profiles "
        "(id, name, printer_type, base_engine, connection, bed_width_mm, bed_height_mm, ink_system, "
        "channels_json, supported_modes_json) VALUES ('pp', 'P', 't', 'e', 'USB', 1, 1, 'UV', '[]', "
        "'[]');INSERT INTO platens (id, name, category, width_mm, height_mm) VALUES ('pl', 'Pl', 'ADULT', 1, "
        "1);INSERT INTO artwork (id, file_name, source_path, format, width_px, height_px, dpi_x, dpi_y, "
        "dpi_assumed, has_alpha, file_size_bytes, sha256, imported_at) VALUES ('art', 'a.png', '/a.png', "
        "'png', 1, 1, 300, 300, 0, 0, 1, 'h', 't');INSERT INTO jobs (id, name, artwork_id, platen_id, "
        "printer_profile_id, placement_json, settings_json, status, quantity, queue_position, created_at, "
        "updated_at) VALUES ('job', 'Customer shirt', 'art', 'pl', 'pp', '{}', '{}', 'READY', 12, 0, 't', "
        "'t');");
    ASSERT_TRUE(ok) << ok.error().message();
}

TEST(MigrationCrash, KilledMidMigrationResumesWithNothingLost) {
    quorvex::testing::TempDir dir;
    const auto path = dir / "quorvex.db";
    const auto marker = dir / "paused";
    {
        auto conn = fixture::build(path, 10);
        insert_shop_rows(*conn);
    }

    // 0011..0015 commit in the child; it dies inside 0016 after its ALTERs ran.
    pid_t pid = spawn_child({path.string(), "0016_history_system_print", marker.string()});
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(marker)) << "the child never reached the migration";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(fs::exists(dir / "quorvex.db-wal"));  // committed work lives in the WAL until checkpoint

    {
        // What the crash left: every migration the child committed, nothing of the one it died in.
        auto conn = Connection::open(path);
        ASSERT_TRUE(conn);
        auto applied = fixture::ledger(**conn, "schema_migrations");
        ASSERT_EQ(applied.size(), 15u);
        EXPECT_EQ(applied.back(), "0015_artwork_pure_white");
        auto cols = fixture::column_names(**conn, "print_history");
        EXPECT_EQ(std::count(cols.begin(), cols.end(), "system_print_queue"), 0);
    }

    auto conn = open_database(path);
    ASSERT_TRUE(conn) << conn.error().message();
    EXPECT_EQ(fixture::ledger(**conn, "schema_migrations").size(), 20u);
    EXPECT_EQ(fixture::ledger(**conn, "schema_additive_migrations").size(), additive_migrations().size());
    EXPECT_EQ(fixture::query_text(**conn, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(fixture::query_text(**conn, "SELECT value FROM settings WHERE key = 'cost_profile'"),
              "{\"ink\":0.12}");
    EXPECT_EQ(fixture::query_text(**conn, "SELECT name || ':' || quantity || ':' || status FROM jobs"),
              "Customer shirt:12:READY");
    // Migrations the child committed keep the child's ledger rows; they ran exactly once.
    EXPECT_EQ(fixture::query_text(**conn, "SELECT COUNT(*) FROM schema_migrations WHERE applied_at = '" +
                                              std::string(fixture::old_time) + "'"),
              "10");
    // The child made its backup before 0011; the resumed start made one before 0016.
    EXPECT_EQ(fixture::backups_in(dir.path()),
              (std::set<std::string>{"quorvex.db.pre-v0011.bak", "quorvex.db.pre-v0016.bak"}));
}

TEST(MigrationCrash, ChildOpensAnUpToDateDatabase) {
    // The helper itself works as a plain start, so the test above measures the kill, not the tool.
    quorvex::testing::TempDir dir;
    pid_t pid = spawn_child({(dir / "quorvex.db").string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quorvex::db
