/*
 * Pins how the data directory and database file are chosen, what an opened connection carries and
 * how opening fails, and what the migrations do to built-in rows from older releases. The choice
 * tests work on empty files, so the choice must rest on names and presence, not on content. The
 * correction tests share one order: build a database at an early stage, insert old rows,
 * optionally a job that uses them, then migrate and read the columns back. Seeding is left out
 * there, because it would put back a platen whose removal is being checked.
 */
#include "db/open.h"

#include <fstream>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "fixture_db.h"
#include "log_capture.h"
#include "testing/temp_dir.h"

namespace quorvex::db {
namespace {

namespace fs = std::filesystem;
using quorvex::testing::TempDir;

// Parent folders come first because an ofstream does not create them. Writing an empty string
// leaves a zero-length file, which is enough for tests that look at presence.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
}

TEST(DataDirectory, CurrentDatabaseWinsAndLegacyFolderOnlyWhenItHoldsOne) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the temporary root
        bool legacy_known;               // false: HOME unset, no legacy folder considered
        const char* chosen;
        bool logged;
    };
    const std::string logged_line =
        "Using the existing pre-Quorvex application data directory so stored artwork paths remain valid";
    // The legacy folder counts only through its own old file name: in the third case it holds a
    // file with the current name and is still passed over. With no files at all neither folder
    // exists, and the current one is returned anyway, so a result does not imply that the
    // directory is there.
    for (const Case& c :
         {Case{"both folders hold a database", {"app/quorvex.db", "old/drovanelle.db"}, true, "app", false},
          Case{"only the legacy folder holds one", {"old/drovanelle.db"}, true, "old", true},
          Case{"legacy folder without drovanelle.db", {"old/quorvex.db"}, true, "app", false},
          Case{"nothing anywhere", {}, true, "app", false},
          Case{"no HOME", {"old/drovanelle.db"}, false, "app", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& f : c.files) touch(dir / f);
        // The capture has to exist before the call it watches. A new one per case ties the log
        // check to that case alone.
        fixture::LogCapture log("quorvex");
        auto legacy = c.legacy_known ? std::optional(dir / "old") : std::nullopt;
        EXPECT_EQ(resolve_data_dir(dir / "app", legacy), dir / c.chosen);
        EXPECT_EQ(log.contains(logged_line), c.logged);
    }
}

TEST(DataDirectory, LegacyFolderIsLookedForBesideTheCurrentOne) {
    TempDir dir;
    touch(dir / "com.drovanelle.studio" / "drovanelle.db");
    // The one-argument call works out the legacy folder itself, and without HOME none is
    // considered. Stopping here keeps an unset variable from looking like a wrong choice in the
    // next check.
    ASSERT_NE(std::getenv("HOME"), nullptr);
    EXPECT_EQ(resolve_data_dir(dir / "com.quorvex.redozuvizera"), dir / "com.drovanelle.studio");
}

TEST(DatabaseFile, CurrentNameWinsOverTheEarlierOne) {
    struct Case {
        std::vector<std::string> files;
        const char* chosen;
    };
    // With neither file present the current name is returned, so a new database is created under
    // it.
    for (const Case& c : {Case{{"quorvex.db", "drovanelle.db"}, "quorvex.db"},
                          Case{{"drovanelle.db"}, "drovanelle.db"}, Case{{}, "quorvex.db"}}) {
        TempDir dir;
        for (const auto& f : c.files) touch(dir / f);
        EXPECT_EQ(choose_database_file(dir.path()), dir / c.chosen);
    }
}

TEST(OpenDatabase, ConnectionCarriesItsSettings) {
    TempDir dir;
    auto opened = open_database(choose_database_file(dir.path()));
    ASSERT_TRUE(opened) << opened.error().message();
    auto& conn = *opened;
    EXPECT_TRUE(fs::exists(dir / "quorvex.db"));
    // SQLite keeps the WAL mode in the file, but the three settings below belong to a connection
    // and have to be applied on each open. They read back as text: synchronous 1 is NORMAL, and
    // the busy timeout is in milliseconds, so 5000 waits up to five seconds.
    EXPECT_EQ(fixture::query_text(*conn, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(fixture::query_text(*conn, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(fixture::query_text(*conn, "PRAGMA synchronous"), "1");
    EXPECT_EQ(fixture::query_text(*conn, "PRAGMA busy_timeout"), "5000");
}

TEST(OpenDatabase, FailuresNameWhatWentWrong) {
    TempDir dir;
    touch(dir / "plain-file");
    // A regular file stands where a folder is needed, so the failure comes from the file system
    // and is reported as an I/O error, not a database error.
    auto in_file = open_database(dir / "plain-file" / "quorvex.db");
    ASSERT_FALSE(in_file);
    EXPECT_EQ(in_file.error().message(), "I/O error: Not a directory");

    // The explicit length keeps the bytes after the nul, where a plain literal would end. Nine
    // characters precede it, so its zero-based position is 9, and 9 + 1 + 6 gives the length 16.
    auto nul = open_database(std::string("/tmp/quor\0vex.db", 16));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message(), "Database error: nul byte found in provided data at position: 9");

    // The temporary stream closes at the end of this statement, so all 4096 bytes are on disk
    // before the open. SQLite reads the header on first access rather than on opening, so the
    // error appears because open_database already uses the connection before it returns.
    std::ofstream(dir / "not-a.db") << std::string(4096, 'x');
    auto garbage = open_database(dir / "not-a.db");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message(), "Database error: file is not a database");
}

TEST(OpenDatabase, ForeignKeysAreEnforced) {
    TempDir dir;
    auto conn = open_database(dir / "quorvex.db");
    ASSERT_TRUE(conn);
    auto orphan = (*conn)->execute_batch(
        "INSERT INTO orders (id, customer_id, status, created_at, updated_at) VALUES ('o', 'nobody', 'NEW', "
        "'t', 't')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().message(), "Database error: FOREIGN KEY constraint failed");
}

// ---- data corrections run against built-in rows as older releases left them ---------------

constexpr const char* profile_columns =
    "id, name, printer_type, base_engine, connection, bed_width_mm, bed_height_mm, ink_system, "
    "channels_json, supported_modes_json, notes, builtin";

// Must run before the migrations, since corrections change rows present at that time. The notes
// are pasted between single quotes, so they must not contain one. A failed ASSERT here leaves this
// helper but not the calling test.
void insert_old_rows(Connection& conn, int builtin, const std::string& notes) {
    const std::string b = std::to_string(builtin);
    auto ok = conn.execute_batch(std::string("INSERT INTO printer_profiles (") + profile_columns +
                                 ") VALUES ('zuzur-a3-l1800', 'ZUZUR A3', 'Flatbed', 'Epson L1800', 'USB', "
                                 "297.0, 420.0, 'CUSTOM', '[]', '[\"UV_FLATBED\"]', '" +
                                 notes + "', " + b +
                                 ");INSERT INTO platens (id, name, category, width_mm, height_mm, builtin) "
                                 "VALUES ('platen-full-bed', 'Full Bed', 'UV', 297.0, 420.0, " +
                                 b + "),('platen-hoodie', 'Hoodie', 'ADULT', 280.0, 380.0, " + b +
                                 "),('platen-a3', 'A3', 'UV', 297.0, 420.0, " + b + ");");
    ASSERT_TRUE(ok) << ok.error().message();
}

// Needs insert_old_rows first, because the job names its platen and printer profile. The artwork
// goes in before the job that refers to it.
void insert_job_on_a3(Connection& conn) {
    auto ok = conn.execute_batch(
        "INSERT INTO artwork (id, file_name, source_path, format, width_px, height_px, dpi_x, dpi_y, "
        "dpi_assumed, has_alpha, file_size_bytes, sha256, imported_at) VALUES ('art', 'a.png', '/a.png', "
        "'png', 1, 1, 300, 300, 0, 0, 1, 'h', 't');INSERT INTO jobs (id, name, artwork_id, platen_id, "
        "printer_profile_id, placement_json, settings_json, status, quantity, queue_position, created_at, "
        "updated_at) VALUES ('job', 'j', 'art', 'platen-a3', 'zuzur-a3-l1800', '{}', '{}', 'READY', 1, 0, "
        "'t', 't');");
    ASSERT_TRUE(ok) << ok.error().message();
}

// The built-in rows are offered again after migrating; these tests look at the corrections alone.
Status migrate_without_seeding(Connection& conn) {
    auto ok = apply_migrations(conn, core_migrations(), core_ledger, true);
    // ASSERT_TRUE returns without a value and would not compile in a function that returns a
    // Status, so callers assert on the result to stop the test.
    EXPECT_TRUE(ok) << ok.error().message();
    return ok;
}

// Begins with a space because the correction appends it directly to the notes already stored.
const std::string identity_note =
    " OBSERVED USB IDENTITY (2026-08-23): VID 0x04B8 PID 0x002A REV 0100, product string \"EPSON L800\", "
    "standard USB printer-class binding (Windows \"USB Printing Support\").";

TEST(DataCorrections, BuiltInRowsGetTheVendorAndDeviceValues) {
    TempDir dir;
    auto conn = fixture::build(dir / "quorvex.db", 1);
    insert_old_rows(*conn, 1, "Old notes.");
    ASSERT_TRUE(migrate_without_seeding(*conn));
    EXPECT_EQ(fixture::query_text(*conn,
                                  "SELECT name || '|' || printer_type || '|' || base_engine || '|' || "
                                  "connection || '|' || bed_width_mm || '|' || bed_height_mm || '|' || "
                                  "ink_system FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
              "ZUZUR A3 UV19-L1800|Converted flatbed inkjet (UV LED)|Epson L800 (device-reported; listing "
              "claimed L1800)|USB 2.0|267.0|420.0|UV");
    EXPECT_EQ(fixture::query_text(*conn, "SELECT notes FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
              "Old notes." + identity_note);
    // The inner ORDER BY fixes the order in which group_concat joins the rows. REAL columns turn
    // into text with a decimal part, hence 267.0.
    EXPECT_EQ(fixture::query_text(
                  *conn,
                  "SELECT group_concat(id || '|' || name || '|' || width_mm || '|' || height_mm, ' / ') FROM "
                  "(SELECT * FROM platens WHERE id IN ('platen-full-bed', 'platen-hoodie') ORDER BY id)"),
              "platen-full-bed|Full Bed 267 x 420|267.0|420.0 / platen-hoodie|Hoodie 260 x 380|260.0|380.0");
    // No job uses this platen, so the correction deletes it; the next test adds a job and the
    // platen stays.
    EXPECT_EQ(fixture::query_text(*conn, "SELECT COUNT(*) FROM platens WHERE id = 'platen-a3'"), "0");
}

TEST(DataCorrections, UserRowsJobsAndExistingNotesAreRespected) {
    struct Case {
        const char* name;
        int builtin;
        bool job_on_a3;
        std::string notes;
        const char* expected_notes;
        const char* expected_platens;
        const char* expected_profile_name;
    };
    // The first case has the same ids and old values but builtin 0, and nothing changes. In the
    // second, the notes hold just the VID and PID part of the identity, which is enough to stop
    // the append, while the new profile name shows that the other corrections still ran.
    for (const Case& c : {Case{"user rows are never changed", 0, false, "Mine.", "Mine.",
                               "platen-a3|platen-full-bed|platen-hoodie", "ZUZUR A3"},
                          Case{"a platen in use stays, an identity noted already is not repeated", 1, true,
                               "Seen: VID 0x04B8 PID 0x002A.", "Seen: VID 0x04B8 PID 0x002A.",
                               "platen-a3|platen-full-bed|platen-hoodie", "ZUZUR A3 UV19-L1800"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto conn = fixture::build(dir / "quorvex.db", 1);
        insert_old_rows(*conn, c.builtin, c.notes);
        if (c.job_on_a3) insert_job_on_a3(*conn);
        ASSERT_TRUE(migrate_without_seeding(*conn));
        EXPECT_EQ(
            fixture::query_text(*conn, "SELECT notes FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
            c.expected_notes);
        EXPECT_EQ(fixture::query_text(*conn,
                                      "SELECT group_concat(id, '|') FROM (SELECT id FROM platens WHERE id IN "
                                      "('platen-a3', 'platen-full-bed', 'platen-hoodie') ORDER BY id)"),
                  c.expected_platens);
        EXPECT_EQ(fixture::query_text(*conn, "SELECT name FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
                  c.expected_profile_name);
    }
}

}  // namespace
}  // namespace quorvex::db
