/*
 * Exercises open_database on databases in many starting states: new, current, older, newer, half
 * altered or hampered by files beside them. A typical test builds a file with the fixture, closes
 * it, opens it through open_database and then compares ledgers, schema, backups and log lines.
 * Ledgers are checked against the names written out in the fixture, while the schema is checked
 * against a database created fresh in the same run. Where a test must see what a start left
 * behind, it uses Connection::open, which applies no migrations.
 */
#include "db/migrations.h"

#include <sqlite3.h>

#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/open.h"
#include "fixture_db.h"
#include "log_capture.h"
#include "testing/temp_dir.h"

namespace quorvex::db {
namespace {

namespace fs = std::filesystem;
using fixture::backups_in;
using fixture::ledger;
using quorvex::testing::TempDir;

// Held as string vectors so they compare directly with what ledger() returns. Index n is the first
// pending migration of a database with n applied.
const std::vector<std::string> all_core(fixture::released_core.begin(), fixture::released_core.end());
const std::vector<std::string> all_additive(fixture::released_additive.begin(),
                                            fixture::released_additive.end());

// A failed open is recorded as a non-fatal test failure and yields null, so a test that goes on
// with the connection stops itself with ASSERT_TRUE.
std::unique_ptr<Connection> open_ok(const fs::path& path, const MigrationHooks& hooks = {}) {
    auto conn = open_database(path, hooks);
    EXPECT_TRUE(conn) << conn.error().message();
    return conn ? std::move(*conn) : nullptr;
}

// The schema a new database gets; every migrated older database must end up the same.
const std::set<std::string>& fresh_schema() {
    // Built on first use and kept for the rest of the run. Inside, conn is declared after dir, so
    // the connection closes before the folder object is destroyed.
    static const std::set<std::string> schema = [] {
        TempDir dir;
        auto conn = open_ok(dir / "quorvex.db");
        return fixture::schema_of(*conn);
    }();
    return schema;
}

// The ledger check covers names and order. The schema check catches a migration that was recorded
// without its effect, or columns that an undo left behind; since the SQL text is compared too,
// columns added in a different order also count as a difference.
void expect_complete(Connection& conn) {
    EXPECT_EQ(ledger(conn, "schema_migrations"), all_core);
    EXPECT_EQ(ledger(conn, "schema_additive_migrations"), all_additive);
    EXPECT_EQ(fixture::schema_of(conn), fresh_schema());
}

TEST(Migrations, ListsHoldTheReleasedVersionsInOrder) {
    std::vector<std::string> core, additive;
    for (const auto& m : core_migrations()) core.emplace_back(m.version);
    for (const auto& m : additive_migrations()) additive.emplace_back(m.version);
    // Whole vectors are compared, so a rename, a swap or an addition in the program's list fails
    // here until the fixture's list agrees.
    EXPECT_EQ(core, all_core);
    EXPECT_EQ(additive, all_additive);
}

TEST(Migrations, NewDatabaseGetsEveryMigrationAndNoBackup) {
    TempDir dir;
    fixture::LogCapture log("quorvex::db::migrations");
    auto conn = open_ok(dir / "data" / "quorvex.db");  // the missing folder is created too
    ASSERT_TRUE(conn);
    expect_complete(*conn);
    EXPECT_TRUE(backups_in(dir / "data").empty());
    EXPECT_TRUE(log.contains("applied database migration 0001_initial"));
    EXPECT_TRUE(log.contains("applied database migration a0002_laser_jobs"));
    // SQLite answers 1 when the text matches, so this checks that timestamps are stored with an
    // explicit UTC offset.
    EXPECT_EQ(fixture::query_text(*conn, "SELECT applied_at LIKE '%+00:00' FROM schema_migrations LIMIT 1"),
              "1");

    for (const char* table : {"printer_profiles",
                              "printers",
                              "platens",
                              "artwork",
                              "jobs",
                              "print_history",
                              "maintenance_events",
                              "settings",
                              "job_rasters",
                              "presets",
                              "icc_profiles",
                              "substrates",
                              "customers",
                              "orders",
                              "order_items",
                              "probe_runs",
                              "channel_observations",
                              "handoff_folders",
                              "handoff_deliveries",
                              "designs",
                              "craft_materials",
                              "craft_projects",
                              "craft_project_versions",
                              "owned_machines",
                              "icc_profile_links",
                              "laser_jobs"}) {
        // An absent table gives an empty column list, so a non-empty one shows that the table
        // exists.
        EXPECT_FALSE(fixture::column_names(*conn, table).empty()) << table;
    }
    // Order matters here: ALTER TABLE appends, so columns from later migrations follow those the
    // table was created with.
    EXPECT_EQ(fixture::column_names(*conn, "print_history"),
              (std::vector<std::string>{"id", "job_id", "job_json", "recorded_at", "settings_hash",
                                        "artwork_sha256", "system_print_queue", "spooler_job_id",
                                        "printer_adapter_id", "printer_name", "printer_simulated"}));
}

TEST(Migrations, UpToDateDatabaseIsNeitherCopiedNorChanged) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    { open_ok(path); }
    // The first open creates the database, the second reads its timestamps and the third is the
    // one under test.
    std::vector<std::string> stamps;
    {
        auto conn = open_ok(path);
        stamps = {fixture::query_text(*conn, "SELECT group_concat(applied_at) FROM schema_migrations")};
    }
    // Attached after the earlier opens, because the first of them logs an applied line for its
    // migrations and would make the check below fail.
    fixture::LogCapture log("quorvex::db::migrations");
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    // SQLite counts changed rows from the moment the connection opens, so this includes whatever
    // open_database did on it.
    EXPECT_EQ(sqlite3_total_changes64(conn->handle()), 0);  // no row written by migrating
    EXPECT_TRUE(backups_in(dir.path()).empty());
    EXPECT_FALSE(log.contains("applied database migration"));
    EXPECT_EQ(fixture::query_text(*conn, "SELECT group_concat(applied_at) FROM schema_migrations"),
              stamps[0]);
}

TEST(Migrations, EveryOlderLedgerStateCatchesUpWithOneBackup) {
    struct Case {
        std::size_t core, additive;
        const char* backup;  // nullptr: none expected
    };
    std::vector<Case> cases;
    // Covers 1 to 19 applied core migrations. The expected backup name is worked out from the
    // count further down, so the field stays null here.
    for (std::size_t n = 1; n < 20; ++n) cases.push_back({n, 0, nullptr});
    // The additive ledger of a database older than it was empty: nothing worth copying.
    cases.push_back({20, 0, nullptr});
    // With one additive row in the ledger, a0002 is the first pending migration and gives the
    // backup its name.
    cases.push_back({20, 1, "quorvex.db.pre-va0002.bak"});
    cases.push_back({20, 2, "quorvex.db.pre-va0003.bak"});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.core << " core, " << c.additive << " additive");
        TempDir dir;
        const auto path = dir / "quorvex.db";
        // Dropping the returned connection closes it, so the database file is complete before the
        // start under test opens it.
        fixture::build(path, c.core, c.additive).reset();
        auto conn = open_ok(path);
        ASSERT_TRUE(conn);
        expect_complete(*conn);

        std::set<std::string> expected;
        // The first pending migration names the backup by its four-digit number. With 15 applied,
        // all_core[15] is 0016_history_system_print, which gives quorvex.db.pre-v0016.bak.
        if (c.core < 20) expected.insert("quorvex.db.pre-v" + all_core[c.core].substr(0, 4) + ".bak");
        if (c.backup) expected.insert(c.backup);
        // Comparing the whole set also rules out a second copy: when core migrations were pending,
        // the additive ones that follow must not make a backup of their own.
        ASSERT_EQ(backups_in(dir.path()), expected);
        // The backup is the database as it was before migrating.
        for (const auto& name : expected) {
            auto backup = Connection::open(dir / name);
            ASSERT_TRUE(backup);
            EXPECT_EQ(ledger(**backup, "schema_migrations").size(), c.core);
        }
    }
}

// A laser_jobs table made without its ledger row (by a build that wrote the table itself) is kept,
// rows and all, and the migration is recorded.
TEST(Migrations, ALaserJobsTableWithoutItsLedgerRowIsKept) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        // One additive row is present, so a0002_laser_jobs is the first migration to run and it
        // meets a table that already exists.
        auto conn = fixture::build(path, 20, 1);
        ASSERT_TRUE(conn->execute_batch(
            "CREATE TABLE laser_jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, machine_id TEXT NOT NULL, "
            "started_at TEXT NOT NULL, line_count INTEGER NOT NULL, is_simulation INTEGER NOT NULL, "
            "on_garment INTEGER NOT NULL, garment_fabric_json TEXT, layers_json TEXT NOT NULL);INSERT INTO "
            "laser_jobs (machine_id, started_at, line_count, is_simulation, on_garment, layers_json) VALUES "
            "('acmer-s2', '2026-01-01T00:00:00+00:00', 3, 0, 0, '[]');"));
    }
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    EXPECT_EQ(ledger(*conn, "schema_additive_migrations"), all_additive);
    // Finding the row inserted above shows that the table was not dropped and created again.
    auto stmt = conn->prepare("SELECT machine_id FROM laser_jobs");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->row().text(0), "acmer-s2");
}

TEST(Migrations, NewerDatabaseIsRefusedAndLeftByteIdentical) {
    struct Case {
        const char* name;
        std::size_t core;
        std::vector<std::string> extra_core;
        const char* schema;
    };
    // The newer rows start at 0022 because 0021 is a retired name that the program undoes instead
    // of refusing. The case with 15 core rows also has migrations pending, so it shows that the
    // refusal comes before any of them runs.
    for (const Case& c :
         {Case{"current plus one", 20, {"0022_anything"}, "0022_anything"},
          Case{"two newer, the greatest named", 20, {"0022_anything", "0030_later"}, "0030_later"},
          Case{"older ledger, newer row", 15, {"0099_future"}, "0099_future"},
          // The retired 0021 must not be undone before the newer row refuses it.
          Case{"retired 0021 and a newer row", 20, {"0021_icc_profile_links", "0022_x"}, "0022_x"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "quorvex.db";
        {
            auto conn = fixture::build(path, c.core);
            // The retired row gets its three columns as well, which makes the database one that
            // the undo would accept. An unchanged file then shows that the check for newer
            // versions ran first.
            if (c.extra_core.size() == 2 && c.extra_core[0] == retired_0021) {
                ASSERT_TRUE(conn->execute_batch(
                    "ALTER TABLE icc_profiles ADD COLUMN printer_profile_id TEXT;ALTER TABLE icc_profiles "
                    "ADD COLUMN ink_set TEXT;ALTER TABLE icc_profiles ADD COLUMN substrate_id TEXT;"));
            }
            for (const auto& v : c.extra_core) {
                ASSERT_TRUE(
                    conn->execute("INSERT INTO schema_migrations VALUES (?1, ?2)", {v, fixture::old_time}));
            }
        }
        // Read after the scope above closed its connection, so the inserted rows are in the main
        // file and not just in the WAL.
        const std::string before = fixture::read_bytes(path);

        auto conn = open_database(path);
        ASSERT_FALSE(conn);
        EXPECT_EQ(conn.error().message(),
                  "This database was last used by a newer version of Quorvex (schema " +
                      std::string(c.schema) +
                      "). Install that newer version again to open it; this version will not change it.");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole database files.
        EXPECT_TRUE(fixture::read_bytes(path) == before) << "the database file changed";
        EXPECT_TRUE(backups_in(dir.path()).empty());
    }
}

// An unknown additive row does not stop the start, unlike an unknown core row. The pending
// additive migrations still run and the foreign row stays in the ledger.
TEST(Migrations, UnknownAdditiveVersionIsKept) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        auto conn = fixture::build(path, 20, 2);
        ASSERT_TRUE(conn->execute("INSERT INTO schema_additive_migrations VALUES ('a0099_anything', ?1)",
                                  {fixture::old_time}));
    }
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    // The expected list is in version order: a0099_anything was inserted before a0003 and a0004
    // ran, yet it comes last.
    EXPECT_EQ(
        ledger(*conn, "schema_additive_migrations"),
        (std::vector<std::string>{"a0001_icc_profile_links", "a0002_laser_jobs", "a0003_history_printer",
                                  "a0004_artwork_orientation", "a0099_anything"}));
}

// A database as release 0.1.29 left it: the retired core row and/or link columns on icc_profiles.
std::unique_ptr<Connection> build_0021(const fs::path& path, int columns, bool recorded) {
    auto conn = fixture::build(path, 20);
    // The columns argument says how many of these are added, from the front, and must lie between
    // 0 and 3. The ledger row is controlled separately, so either can exist without the other.
    const char* names[] = {"printer_profile_id", "ink_set", "substrate_id"};
    for (int i = 0; i < columns; ++i) {
        EXPECT_TRUE(
            conn->execute_batch(std::string("ALTER TABLE icc_profiles ADD COLUMN ") + names[i] + " TEXT"));
    }
    if (recorded) {
        EXPECT_TRUE(conn->execute("INSERT INTO schema_migrations VALUES (?1, ?2)",
                                  {std::string(retired_0021), fixture::old_time}));
    }
    return conn;
}

// Both extra strings are pasted into the statement and must start with a comma unless empty, with
// as many values as columns. Nothing is escaped, so a quote inside the ID would break the SQL. The
// ID also goes into the path and the hash, which keeps these distinct between rows.
void insert_icc(Connection& conn, const std::string& id, const std::string& extra_cols,
                const std::string& extra_vals) {
    auto ok = conn.execute_batch(
        "INSERT INTO icc_profiles (id, name, file_name, file_path, color_space, size_bytes, sha256, "
        "imported_at" +
        extra_cols + ") VALUES ('" + id + "', 'n', 'f.icc', '/x/" + id + ".icc', 'CMYK', 10, 'sha-" + id +
        "', 't'" + extra_vals + ")");
    EXPECT_TRUE(ok) << ok.error().message();
}

TEST(Migrations, RetiredCoreMigrationMovesItsLinksOut) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        auto conn = build_0021(path, 3, true);
        const std::string cols = ", printer_profile_id, ink_set, substrate_id";
        // The three rows stand for a full link, a partial one and none at all.
        insert_icc(*conn, "linked", cols, ", 'zuzur-a3-l1800', 'UV set', 'acrylic'");
        insert_icc(*conn, "ink-only", cols, ", NULL, 'CMYK+W', NULL");
        insert_icc(*conn, "unlinked", cols, ", NULL, NULL, NULL");
    }
    fixture::LogCapture log("quorvex::db::migrations");
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    expect_complete(*conn);
    // Joining NULL with || gives NULL, and group_concat skips NULLs, so COALESCE keeps the partly
    // linked row visible. The inner ORDER BY fixes the sequence, which puts ink-only before
    // linked.
    EXPECT_EQ(fixture::query_text(*conn,
                                  "SELECT group_concat(icc_profile_id || ':' || COALESCE(printer_profile_id, "
                                  "'-') || ':' || ink_set || ':' || COALESCE(substrate_id, '-'), ' ') FROM "
                                  "(SELECT * FROM icc_profile_links ORDER BY icc_profile_id)"),
              "ink-only:-:CMYK+W:- linked:zuzur-a3-l1800:UV set:acrylic");
    // The unlinked profile gets no link row but must still be in its own table after the columns
    // are removed.
    EXPECT_EQ(fixture::query_text(*conn, "SELECT COUNT(*) FROM icc_profiles"), "3");
    // The additive ledger was empty, so the only copy is the one made before the undo.
    EXPECT_EQ(backups_in(dir.path()), (std::set<std::string>{"quorvex.db.pre-vundo0021.bak"}));
    EXPECT_TRUE(log.contains("moved 0.1.29 ICC profile links out of the core schema ledger"));
}

TEST(Migrations, RetiredCoreMigrationStates) {
    struct Case {
        int columns;
        bool recorded;
        const char* error;  // nullptr: opens
        bool backup;
    };
    // With neither columns nor ledger row there is nothing to undo. A ledger row alone, or the
    // full set of columns alone, is still undone after a backup. One or two columns match no known
    // state, so the start is refused whether or not the row is there.
    for (const Case& c :
         {Case{0, false, nullptr, false}, Case{0, true, nullptr, true}, Case{3, false, nullptr, true},
          Case{1, true,
               "The ICC profile table has 1 of the 3 link columns Quorvex 0.1.29 adds, so it was left "
               "unchanged. Contact Quorvex support.",
               false},
          Case{2, false,
               "The ICC profile table has 2 of the 3 link columns Quorvex 0.1.29 adds, so it was left "
               "unchanged. Contact Quorvex support.",
               false}}) {
        SCOPED_TRACE(::testing::Message() << c.columns << " columns, recorded " << c.recorded);
        TempDir dir;
        const auto path = dir / "quorvex.db";
        build_0021(path, c.columns, c.recorded).reset();
        const std::string before = fixture::read_bytes(path);
        auto conn = open_database(path);
        if (c.error) {
            ASSERT_FALSE(conn);
            EXPECT_EQ(conn.error().message(), c.error);
            EXPECT_TRUE(fixture::read_bytes(path) == before) << "the database file changed";
        } else {
            ASSERT_TRUE(conn) << conn.error().message();
            expect_complete(**conn);
        }
        // A refused state must have no undo backup, so the column count has to be checked before
        // the copy is made.
        EXPECT_EQ(backups_in(dir.path()).count("quorvex.db.pre-vundo0021.bak"), c.backup ? 1u : 0u);
    }
}

TEST(Migrations, RetiredLinksOverwriteAnExistingLinkRow) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        auto conn = build_0021(path, 3, true);
        // Creates the link table by hand without its ledger row, so the start finds an older link
        // for the same profile that the retired columns describe.
        ASSERT_TRUE(conn->execute_batch(a0001_icc_profile_links_sql));
        insert_icc(*conn, "p", ", printer_profile_id, ink_set, substrate_id",
                   ", 'new-printer', 'new set', NULL");
        ASSERT_TRUE(conn->execute_batch("INSERT INTO icc_profile_links VALUES ('p', 'old', 'old', 'old')"));
    }
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    // The row is replaced as a whole: the NULL substrate overwrites 'old' instead of letting the
    // earlier value show through.
    EXPECT_EQ(fixture::query_text(*conn,
                                  "SELECT printer_profile_id || '|' || ink_set || '|' || "
                                  "COALESCE(substrate_id, 'NULL') FROM icc_profile_links"),
              "new-printer|new set|NULL");
}

// The stream is a temporary that closes at the end of its statement. The time must be set after
// that, since writing the content would move it to the present again.
void touch(const fs::path& path, const std::string& content, std::chrono::hours age) {
    std::ofstream(path) << content;
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(Migrations, BackupsArePrunedToTheNewestThreeOfTheirOwnDatabase) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    fixture::build(path, 15).reset();
    // Modification times decide which backups are newest, so the ages are set explicitly, with
    // 0010 the oldest of these three.
    touch(dir / "quorvex.db.pre-v0010.bak", "x", std::chrono::hours(72));
    touch(dir / "quorvex.db.pre-v0011.bak", "x", std::chrono::hours(48));
    touch(dir / "quorvex.db.pre-v0012.bak", "x", std::chrono::hours(24));
    touch(dir / "other.db.pre-v0001.bak", "x", std::chrono::hours(1000));  // another database's
    // A retry after a failed start finds a backup of the same name: it is replaced.
    touch(dir / "quorvex.db.pre-v0016.bak", "stale", std::chrono::hours(2000));

    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    // The new 0016 copy makes four backups of this database, and three are kept, so 0010 goes at
    // 72 hours old. The replaced 0016 file counts as new in spite of the 2000 hours its
    // predecessor had. The other database's file is older than 0010 but does not count.
    EXPECT_EQ(backups_in(dir.path()),
              (std::set<std::string>{"other.db.pre-v0001.bak", "quorvex.db.pre-v0011.bak",
                                     "quorvex.db.pre-v0012.bak", "quorvex.db.pre-v0016.bak"}));
    // The file held the word "stale" before, so the SQLite header shows that a real copy took its
    // place.
    EXPECT_EQ(fixture::read_bytes(dir / "quorvex.db.pre-v0016.bak").substr(0, 15), "SQLite format 3");
}

TEST(Migrations, BackupFailuresLeaveTheDatabaseUnchanged) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        // The backup target differs from the connection's own file, so the copy can fail while the
        // database itself stays usable.
        auto conn = fixture::build(path, 15);
        // VACUUM INTO cannot write into a folder that does not exist.
        auto ok = backup_database_before_migration(*conn, dir / "missing" / "quorvex.db",
                                                   "0016_history_system_print");
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error().message(),
                  "Could not back up the database before updating it, so it was left unchanged: unable to "
                  "open database: " +
                      (dir / "missing" / "quorvex.db.pre-v0016.bak").string());
    }
    // An old backup that cannot be removed (here: a folder with a file in it) stops migrating.
    fs::create_directories(dir / "quorvex.db.pre-v0016.bak" / "inside");
    const std::string before = fixture::read_bytes(path);
    auto conn = open_database(path);
    ASSERT_FALSE(conn);
    EXPECT_EQ(conn.error().kind(), AppError::Kind::Io);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test;
    // the rest of the message may vary.
    EXPECT_EQ(conn.error().message().rfind("I/O error: ", 0), 0u) << conn.error().message();
    auto check = Connection::open(path);
    ASSERT_TRUE(check);
    // Still 15 rows, so the start stopped before 0016 was applied.
    EXPECT_EQ(ledger(**check, "schema_migrations").size(), 15u);
}

TEST(Migrations, AnOldBackupThatCannotBePrunedIsLoggedAndMigratingGoesOn) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    fixture::build(path, 15).reset();
    // The oldest "backup" is a folder with a file in it: removing it fails for any user.
    fs::create_directories(dir / "quorvex.db.pre-v0009.bak" / "inside");
    // Set after the inner folder is created, because adding an entry updates the modification time
    // of the folder that holds it.
    fs::last_write_time(dir / "quorvex.db.pre-v0009.bak",
                        fs::file_time_type::clock::now() - std::chrono::hours(96));
    touch(dir / "quorvex.db.pre-v0010.bak", "x", std::chrono::hours(72));
    touch(dir / "quorvex.db.pre-v0011.bak", "x", std::chrono::hours(48));
    touch(dir / "quorvex.db.pre-v0012.bak", "x", std::chrono::hours(24));

    fixture::LogCapture log("quorvex::db::migrations");
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    expect_complete(*conn);
    // With the new copy there are five candidates, and 0009 and 0010 fall outside the newest
    // three. Removing 0009 fails and 0010 is deleted, so four remain: one failed removal must not
    // keep the other from happening.
    EXPECT_EQ(backups_in(dir.path()),
              (std::set<std::string>{"quorvex.db.pre-v0009.bak", "quorvex.db.pre-v0011.bak",
                                     "quorvex.db.pre-v0012.bak", "quorvex.db.pre-v0016.bak"}));
    EXPECT_TRUE(
        log.contains("could not remove old database backup quorvex.db.pre-v0009.bak: Directory not empty"));
}

// Runs in a child process: a folder the program may write into but not list. Root reads any
// folder, so a root run gives the child up to the unprivileged "nobody" first.
[[noreturn]] void migrate_in_unlistable_folder(const fs::path& top, const fs::path& data) {
    // _Exit ends the child without running destructors or exit handlers, so its copy of the
    // parent's TempDir does not clean up a folder the parent still uses.
    auto fail_with = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::_Exit(1);
    };
    if (::geteuid() == 0) {
        constexpr uid_t nobody = 65534;
        // Ownership has to change while the process is still root; after the switch below it could
        // no longer do this.
        for (const fs::path& p : {top, data}) {
            if (::chown(p.c_str(), nobody, nobody) != 0) fail_with("chown " + p.string());
        }
        // The files in the folder need the new owner too, or the unprivileged process could not
        // open the database for writing.
        for (const auto& e : fs::directory_iterator(data)) {
            if (::chown(e.path().c_str(), nobody, nobody) != 0) fail_with("chown " + e.path().string());
        }
        // The user ID goes last, because giving up root first would take away the right to change
        // the groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            fail_with("setuid");
    }
    // Without read permission the folder cannot be listed, while write and execute still allow
    // files in it to be created and opened by name. The backup can therefore be written, and the
    // search for old ones fails.
    fs::permissions(data, fs::perms::owner_write | fs::perms::owner_exec);
    auto conn = open_database(data / "quorvex.db");
    // Restored before the checks, since any of them may end the process and the parent still has
    // to be able to read the folder.
    fs::permissions(data, fs::perms::owner_all);
    if (conn) fail_with("the database opened");
    if (conn.error().message() != "I/O error: Permission denied")
        fail_with("error: " + conn.error().message());
    // The error arises after the copy was made, so stopping at that point must not take the new
    // backup away.
    if (!fs::exists(data / "quorvex.db.pre-v0016.bak")) fail_with("the backup is gone");
    auto check = Connection::open(data / "quorvex.db");
    if (!check) fail_with("reopen: " + check.error().message());
    const auto applied = ledger(**check, "schema_migrations");
    // A sixteenth row would mean that migrating went on in spite of the error.
    if (applied.size() != 15u) fail_with("the ledger has " + std::to_string(applied.size()) + " rows");
    std::_Exit(0);
}

TEST(Migrations, AFolderThatCannotBeListedStopsMigratingAndKeepsTheNewBackup) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fixture::build(dir / "data" / "quorvex.db", 15).reset();
    // The statement runs in a child process, so the dropped privileges and changed permissions do
    // not carry over to the tests that follow in this one.
    EXPECT_EXIT(migrate_in_unlistable_folder(dir.path(), dir / "data"), ::testing::ExitedWithCode(0), "");
}

TEST(Migrations, FailedMigrationRollsBackWholeAndTheNextStartResumes) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        // 0016 adds two columns; the second already exists, so its batch fails half-way.
        auto conn = fixture::build(path, 15);
        ASSERT_TRUE(conn->execute_batch("ALTER TABLE print_history ADD COLUMN spooler_job_id TEXT"));
    }
    auto failed = open_database(path);
    ASSERT_FALSE(failed);
    // The error names the second column, so the ALTER for system_print_queue had already run
    // inside the transaction when the batch failed.
    EXPECT_EQ(failed.error().message(), "Database error: duplicate column name: spooler_job_id");
    {
        auto conn = Connection::open(path);
        ASSERT_TRUE(conn);
        EXPECT_EQ(ledger(**conn, "schema_migrations").size(), 15u);
        auto cols = fixture::column_names(**conn, "print_history");
        EXPECT_EQ(std::count(cols.begin(), cols.end(), "system_print_queue"), 0);  // rolled back with it
        // Takes the clash away, as the next start would otherwise fail in the same place. It also
        // returns the table to the shape that 15 migrations leave, which the final schema
        // comparison depends on.
        ASSERT_TRUE((*conn)->execute_batch("ALTER TABLE print_history DROP COLUMN spooler_job_id"));
    }
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    expect_complete(*conn);
}

TEST(Migrations, MigrationsCommittedBeforeAFailureStayApplied) {
    TempDir dir;
    const auto path = dir / "quorvex.db";
    fixture::build(path, 15).reset();
    // The hook receives a migration's version and can make it fail by returning an error. For
    // other versions the default Status lets the run go on.
    MigrationHooks fail_at_0018{[](std::string_view version) -> Status {
        if (version == "0018_craft") return fail(AppError::database("disk I/O error"));
        return {};
    }};
    auto failed = open_database(path, fail_at_0018);
    ASSERT_FALSE(failed);
    {
        auto conn = Connection::open(path);
        ASSERT_TRUE(conn);
        // 0016 and 0017 were committed in transactions of their own and survive, while 0018 leaves
        // neither a ledger row nor its table.
        EXPECT_EQ(ledger(**conn, "schema_migrations").back(), "0017_designs");
        EXPECT_TRUE(fixture::column_names(**conn, "craft_materials").empty());
    }
    auto conn = open_ok(path);
    ASSERT_TRUE(conn);
    expect_complete(*conn);
    // A start names its backup after the first migration it finds pending: 0016 for the failed
    // start, and 0018 for the one that resumed with 17 applied.
    EXPECT_EQ(backups_in(dir.path()),
              (std::set<std::string>{"quorvex.db.pre-v0016.bak", "quorvex.db.pre-v0018.bak"}));
}

}  // namespace
}  // namespace quorvex::db
