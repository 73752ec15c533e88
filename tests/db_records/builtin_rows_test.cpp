/*
 * Checks the built-in printer profiles, platens and substrates that a database holds after it is
 * opened, first for a new file and then for one left by an early release. Opening brings the
 * schema up to date, corrects old built-in rows and then inserts the built-in rows whose ids are
 * absent. Both tests open the same file more than once, because a repeated start must neither
 * duplicate rows nor undo what a user changed.
 */
#include "db/builtin_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/lookups.h"
#include "db/migrations.h"
#include "records_db.h"

namespace quorvex::db {
namespace {

using testing::must;
using testing::RecordsDb;

// Gives the three table sizes and the number of rows marked built-in. For 2/24/16 the sum is 42,
// so a last number of 42 means that no row lacks the mark.
std::string counts(RecordsDb& t) {
    return t.text(
        "SELECT (SELECT COUNT(*) FROM printer_profiles) || '/' || (SELECT COUNT(*) FROM platens) || '/' || "
        "(SELECT COUNT(*) FROM substrates) || ' builtin ' || ((SELECT COUNT(*) FROM printer_profiles WHERE "
        "builtin = 1) + (SELECT COUNT(*) FROM platens WHERE builtin = 1) + (SELECT COUNT(*) FROM substrates "
        "WHERE builtin = 1))");
}

TEST(BuiltinRows, FreshDatabaseHoldsEveryRowOnceAcrossRestarts) {
    auto t = std::make_unique<RecordsDb>();
    EXPECT_EQ(counts(*t), "2/24/16 builtin 42");

    auto profiles = load_printer_profiles(t->db);
    ASSERT_TRUE(profiles) << profiles.error().message();
    ASSERT_EQ(profiles->size(), 2u);
    // Compares whole rows, in order, with the list held in code, so the JSON columns have to
    // survive the round trip too.
    EXPECT_EQ(*profiles, builtin_printer_profile_rows());
    const auto& gt3 = (*profiles)[1];
    EXPECT_EQ(gt3.id, "brother-gt-361");
    EXPECT_EQ(gt3.bed_width_mm, 0.0);
    EXPECT_EQ(gt3.bed_height_mm, 0.0);
    EXPECT_EQ(gt3.supported_modes, std::vector<models::PrintMode>{models::PrintMode::Dtg});
    // The first 53 characters end with the closing brace of the first channel. The comparison is
    // on text, so member order and the absence of spaces count.
    EXPECT_EQ(t->text("SELECT channels_json FROM printer_profiles WHERE id = 'zuzur-a3-l1800'").substr(0, 53),
              R"([{"slot":0,"role":"CYAN","mappingState":"UNVERIFIED"})");
    EXPECT_EQ(
        t->text(
            "SELECT supported_modes_json || ink_system FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
        R"(["DTG","DTF","UV_FLATBED"]UV)");

    // Inch sizes are the exact double products; the geometry feeds the settings hash.
    auto gt3_platen = get_platen_row(t->db, "platen-gt3-7x8");
    ASSERT_TRUE(gt3_platen);
    EXPECT_EQ(
        fmt::format("{} {} {}", gt3_platen->width_mm, gt3_platen->height_mm, gt3_platen->margin_left_mm),
        "177.79999999999998 203.2 0");
    EXPECT_EQ(t->text("SELECT COUNT(*) FROM substrates WHERE notes NOT LIKE '% Industry-generic starting "
                      "point — verify on your equipment and edit a copy.'"),
              "0");
    // The four columns are joined without separators: UV_FLATBED, CLEAR, PER_SQM and 1.
    EXPECT_EQ(t->text("SELECT print_mode || color_class || cost_unit || white_underbase_default FROM "
                      "substrates WHERE id = 'substrate-uv-acrylic-clear'"),
              "UV_FLATBEDCLEARPER_SQM1");

    // A user's rename of a built-in row survives the next start, which inserts nothing.
    t->exec("UPDATE platens SET name = 'Our A4' WHERE id = 'platen-a4'");
    const auto path = t->dir / "quorvex.db";
    {
        // A second connection to the same file repeats the start-up steps while the first stays
        // open.
        Guarded<Connection> again(must(open_database(path)));
        auto conn = again.lock();
        auto stmt = conn->prepare("SELECT name FROM platens WHERE id = 'platen-a4'");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE(*stmt->step());
        EXPECT_EQ(stmt->row().text(0), "Our A4");
    }
    EXPECT_EQ(counts(*t), "2/24/16 builtin 42");
}

// A database as an early release left it: only the first migration, with its built-in rows.
TEST(BuiltinRows, OlderDatabaseGetsTheCorrectionsAndKeepsUserCopies) {
    quorvex::testing::TempDir dir;
    const auto path = dir / "quorvex.db";
    {
        // Connection::open is used instead of open_database, which would run the later migrations
        // at once.
        auto conn = must(Connection::open(path));
        ASSERT_TRUE(conn->execute_batch(std::string(core_migrations()[0].sql)));
        // The ledger is written by hand so that the first migration counts as applied and the next
        // open continues after it. The inserts name no columns, so their values follow the column
        // order of that first migration. The second profile repeats the old values under another
        // id with builtin 0, standing for a user's copy.
        ASSERT_TRUE(conn->execute_batch(
            "CREATE TABLE schema_migrations (version TEXT PRIMARY KEY, applied_at TEXT NOT NULL);INSERT INTO "
            "schema_migrations VALUES ('0001_initial', '2025-01-01T00:00:00+00:00');INSERT INTO "
            "printer_profiles VALUES ('zuzur-a3-l1800', 'ZUZUR old', 'old type', 'Epson L1800', 'USB', 300, "
            "400, 'DTG_TEXTILE', '[]', '[\"DTG\"]', 'Old notes.', 1);INSERT INTO printer_profiles VALUES "
            "('my-zuzur', 'ZUZUR old', 'old type', 'Epson L1800', 'USB', 300, 400, 'DTG_TEXTILE', '[]', "
            "'[\"DTG\"]', 'Mine.', 0);INSERT INTO platens VALUES ('platen-full-bed', 'Full Bed 330 x 480', "
            "'FULL_BED', 330, 480, 5, 5, 5, 5, 0, 0, 'old', 1);INSERT INTO platens VALUES ('platen-hoodie', "
            "'Hoodie 300 x 380', 'HOODIE', 300, 380, 5, 5, 5, 5, 0, 0, 'old', 1);INSERT INTO platens VALUES "
            "('platen-a3', 'A3 330 x 480', 'ADULT', 330, 480, 5, 5, 5, 5, 0, 0, 'old', 1);"));
    }
    // The second pass expects the same values as the first. The exact comparison of the notes
    // would fail if the identity text were appended again.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        Guarded<Connection> db(must(open_database(path)));
        auto zuzur = get_printer_profile_row(db, "zuzur-a3-l1800");
        ASSERT_TRUE(zuzur) << zuzur.error().message();
        EXPECT_EQ(zuzur->name, "ZUZUR A3 UV19-L1800");
        EXPECT_EQ(zuzur->printer_type, "Converted flatbed inkjet (UV LED)");
        EXPECT_EQ(zuzur->base_engine, "Epson L800 (device-reported; listing claimed L1800)");
        EXPECT_EQ(zuzur->connection, "USB 2.0");
        EXPECT_EQ(zuzur->bed_width_mm, 267.0);
        EXPECT_EQ(zuzur->ink_system, models::InkSystem::Uv);
        EXPECT_EQ(
            zuzur->notes,
            "Old notes. OBSERVED USB IDENTITY (2026-08-23): VID 0x04B8 PID 0x002A REV 0100, product string "
            "\"EPSON L800\", standard USB printer-class binding (Windows \"USB Printing Support\").");
        EXPECT_EQ(get_printer_profile_row(db, "my-zuzur")->name, "ZUZUR old");

        auto full = get_platen_row(db, "platen-full-bed");
        EXPECT_EQ(fmt::format("{} {} {}", full->name, full->width_mm, full->height_mm),
                  "Full Bed 267 x 420 267 420");
        EXPECT_EQ(get_platen_row(db, "platen-hoodie")->width_mm, 260.0);
        // The old, too wide A3 platen was unused, so it was removed and the current one offered.
        auto a3 = get_platen_row(db, "platen-a3");
        EXPECT_EQ(fmt::format("{} {} {} {}", a3->name, a3->category, a3->width_mm, a3->margin_top_mm),
                  "A3 Sheet 297 x 420 GARMENT 297 5");
        auto conn = db.lock();
        auto stmt = conn->prepare("SELECT COUNT(*) FROM platens");
        ASSERT_TRUE(*stmt->step());
        // The same 24 as in a new database: the corrected platens kept their ids and were not
        // inserted a second time.
        EXPECT_EQ(stmt->row().int64(0), 24);
    }
}

}  // namespace
}  // namespace quorvex::db
