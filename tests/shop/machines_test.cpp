// Platens and printer profiles on a real database with the built-in rows: list order, copies of
// built-in rows, the refusals, and rows whose stored columns no longer read.
#include <cmath>

#include <gtest/gtest.h>

#include "db/builtin_rows.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "db/platen_repo.h"
#include "db/printer_profile_repo.h"
#include "shop_db.h"

namespace quorvex::db::testing {
namespace {

template <typename T>
std::vector<std::string> ids_of(const std::vector<T>& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}

// Tests the length, the first dash and the version digit 4, which is enough to tell a generated id
// from a chosen one such as "my-platen".
bool is_uuid(const std::string& id) {
    return id.size() == 36 && id[14] == '4' && id[8] == '-';
}

TEST(Platens, ListBuiltInRowsFirstThenSavedOnesInCreationOrder) {
    ShopDb t;
    // Starts from the built-in ids in their own order; ids of saved rows are appended further down
    // as the list should grow.
    std::vector<std::string> expected = ids_of(builtin_platen_rows());
    EXPECT_EQ(ids_of(ok(t.shop.list_platens())), expected);

    // An empty id asks the save to generate one, while a given id that is not taken is kept as it
    // is.
    const auto fresh = ok(t.shop.save_platen(platen("", "Ärmel — 袖 🧵")));
    EXPECT_TRUE(is_uuid(fresh.id)) << fresh.id;
    EXPECT_EQ(fresh.name, "Ärmel — 袖 🧵");
    const auto chosen = ok(t.shop.save_platen(platen("my-platen", "Pocket")));
    EXPECT_EQ(chosen.id, "my-platen");
    // An update keeps the row's place.
    auto renamed = fresh;
    renamed.name = "Sleeve";
    renamed.margin_left_mm = -4.5;  // margins take any value
    // Compares the whole returned row, so the negative margin and the fields left alone are
    // covered along with the name.
    EXPECT_EQ(ok(t.shop.save_platen(renamed)), renamed);
    // The renamed row was saved last but is still expected ahead of "my-platen", because its place
    // comes from its creation.
    expected.push_back(fresh.id);
    expected.push_back("my-platen");
    EXPECT_EQ(ids_of(ok(t.shop.list_platens())), expected);
}

TEST(Platens, SavingOverABuiltInRowMakesACopyAndNothingStoresBuiltin) {
    ShopDb t;
    // This snapshot is compared again after the save to show that the built-in row did not change.
    const auto seeded = ok(get_platen_row(t.db, "platen-a4"));
    auto edit = seeded;
    edit.name = "A4 Platen 210 x 297";
    const auto copy = ok(t.shop.save_platen(edit));
    EXPECT_NE(copy.id, "platen-a4");
    EXPECT_TRUE(is_uuid(copy.id));
    EXPECT_EQ(copy.name, "A4 Platen 210 x 297 (custom)");
    EXPECT_FALSE(copy.builtin);
    EXPECT_EQ(ok(get_platen_row(t.db, "platen-a4")), seeded);
    // The edit still carries the id "platen-a4", so this save meets the built-in row again and
    // gets another new id.
    EXPECT_NE(ok(t.shop.save_platen(edit)).id, copy.id) << "each save over the built-in row is a new copy";

    auto claims = platen("claims", "Claims to be built in");
    // A caller cannot mark its own row as built in: the flag is dropped in the returned row and in
    // the stored column.
    claims.builtin = true;
    EXPECT_FALSE(ok(t.shop.save_platen(claims)).builtin);
    EXPECT_EQ(t.text("SELECT builtin FROM platens WHERE id = 'claims'"), "0");
}

TEST(Platens, DimensionsMustBePositive) {
    ShopDb t;
    // NaN compares false with any number, so a test for "zero or less" alone would let it through.
    // Minus zero equals zero and is refused too. Width and height each get a bad value, to show
    // that both are checked.
    for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, -1.0}, {std::nan(""), 10.0}, {-0.0, 10.0}}) {
        auto p = platen("p", "Bad");
        p.width_mm = w;
        p.height_mm = h;
        EXPECT_EQ(error_of(t.shop.save_platen(p)), "Invalid input: Platen dimensions must be positive");
    }
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM platens WHERE id = 'p'"), "0");
}

TEST(Platens, AFailedLookupFailsTheSaveInsteadOfOverwritingABuiltInRow) {
    ShopDb t;
    // Text in the flag column cannot be read as a number, so the save cannot learn whether the row
    // is built in. It has to stop there, as taking the row for a plain one would overwrite it.
    t.exec("UPDATE platens SET builtin = 'yes' WHERE id = 'platen-a4'");
    const std::string name = t.text("SELECT name FROM platens WHERE id = 'platen-a4'");
    auto p = platen("platen-a4", "Overwritten");
    EXPECT_EQ(error_of(t.shop.save_platen(p)).rfind("Database error: ", 0), 0u);
    EXPECT_EQ(t.text("SELECT name FROM platens WHERE id = 'platen-a4'"), name);

    // A plain row whose columns no longer read is replaced whole, and so repaired.
    ok(t.shop.save_platen(platen("mine", "Mine")));
    t.exec("UPDATE platens SET width_mm = 'wide' WHERE id = 'mine'");
    // Reading the row fails on its width, yet the save below succeeds: a save does not need the
    // old row's other columns to be readable.
    EXPECT_FALSE(get_platen_row(t.db, "mine"));
    EXPECT_EQ(ok(t.shop.save_platen(platen("mine", "Mine"))).width_mm, 380);
}

TEST(Platens, DeleteRefusesInOrderThenDeletes) {
    ShopDb t;
    ok(t.shop.save_platen(platen("used", "Used")));
    t.add_artwork("art");
    // Two jobs and one preset refer to the same platen, so that the counts in the refusals differ
    // and show which table was counted.
    for (const char* id : {"j1", "j2"}) {
        auto job = sample_job(id, "art");
        job.platen_id = "used";
        ASSERT_TRUE(insert_job_row(t.db, job));
    }
    t.exec(
        "INSERT INTO presets (id, name, print_mode, printer_profile_id, platen_id, placement_json, "
        "settings_json, created_at, updated_at) VALUES ('p1', 'Preset', 'DTG', 'zuzur-a3-l1800', 'used', "
        "'{}', '{}', 'x', 'x')");

    // The refusals are met in turn: an unknown id, a built-in row, jobs, then presets.
    EXPECT_EQ(error_of(t.shop.delete_platen("nope")), "Not found: platen 'nope'");
    EXPECT_EQ(error_of(t.shop.delete_platen("platen-a4")),
              "Invalid input: built-in platen 'platen-a4' cannot be deleted");
    // Jobs and a preset both hold the platen here and only the jobs are reported. The preset is
    // named once the jobs are gone.
    EXPECT_EQ(error_of(t.shop.delete_platen("used")),
              "Invalid input: platen 'used' is used by 2 job(s); delete those jobs first");
    t.exec("DELETE FROM jobs");
    EXPECT_EQ(error_of(t.shop.delete_platen("used")),
              "Invalid input: platen 'used' is used by 1 preset(s); delete those presets first");
    t.exec("DELETE FROM presets");
    EXPECT_TRUE(t.shop.delete_platen("used"));
    // Reading the row again shows that the delete reached the table and did not merely report
    // success.
    EXPECT_EQ(error_of(get_platen_row(t.db, "used")), "Not found: platen 'used'");
}

TEST(PrinterProfiles, SaveListsAfterBuiltInsAndCopiesBuiltIns) {
    ShopDb t;
    std::vector<std::string> expected = ids_of(builtin_printer_profile_rows());
    auto mine = printer_profile("", "Ζ-Flatbed «UV»");
    // Empty lists have to be stored as "[]". In SQL, joining with || gives NULL if either side is
    // NULL, so the text "[][]" below proves both columns at once.
    mine.channels.clear();
    mine.supported_modes.clear();
    mine.builtin = true;
    const auto saved = ok(t.shop.save_printer_profile(mine));
    EXPECT_TRUE(is_uuid(saved.id));
    EXPECT_FALSE(saved.builtin);
    EXPECT_EQ(t.text("SELECT channels_json || supported_modes_json FROM printer_profiles WHERE id = '" +
                     saved.id + "'"),
              "[][]");
    expected.push_back(saved.id);

    // Saving an edited built-in profile follows the same rule as for platens: a copy with a marked
    // name, and the original left equal to this snapshot.
    const auto seeded = ok(get_printer_profile_row(t.db, "zuzur-a3-l1800"));
    auto edit = seeded;
    edit.notes = "mine now";
    const auto copy = ok(t.shop.save_printer_profile(edit));
    EXPECT_EQ(copy.name, seeded.name + " (custom)");
    EXPECT_EQ(copy.channels, seeded.channels);
    EXPECT_EQ(ok(get_printer_profile_row(t.db, "zuzur-a3-l1800")), seeded);
    expected.push_back(copy.id);
    // The copy comes after the profile saved earlier, and both come after the built-in rows.
    EXPECT_EQ(ids_of(ok(load_printer_profiles(t.db))), expected);

    auto zero = printer_profile("zero", "Not measured");
    // Unlike a platen, a bed may have size zero, which means it was not measured. Minus zero
    // compares equal to zero and is accepted as well.
    zero.bed_width_mm = -0.0;
    zero.bed_height_mm = 0;
    EXPECT_TRUE(t.shop.save_printer_profile(zero));
    // Infinity is greater than zero, so it takes a check for finite values to refuse it; a plain
    // test for negative numbers would not.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
        auto p = printer_profile("bad", "Bad");
        p.bed_height_mm = bad;
        EXPECT_EQ(error_of(t.shop.save_printer_profile(p)),
                  "Invalid input: Bed dimensions must be 0 (not measured) or positive");
    }
}

TEST(PrinterProfiles, ADamagedRowFailsTheListingWholeAndASaveRepairsIt) {
    ShopDb t;
    const auto saved = ok(t.shop.save_printer_profile(printer_profile("mine", "Mine")));
    t.exec("UPDATE printer_profiles SET channels_json = '[{\"slot\":0' WHERE id = 'mine'");
    // The JSON is cut off in the middle. One such row fails the listing with an error instead of
    // being left out, so a caller cannot take a shortened list for the full one.
    EXPECT_EQ(error_of(load_printer_profiles(t.db)).rfind("Serialization error: ", 0), 0u);
    // The save writes the full row from the caller's copy, which replaces the damaged column, and
    // the listing works again.
    EXPECT_EQ(ok(t.shop.save_printer_profile(saved)), saved);
    EXPECT_EQ(ok(load_printer_profiles(t.db)).back(), saved);

    // A damaged built-in row is still copied, never overwritten.
    t.exec("UPDATE printer_profiles SET supported_modes_json = '[\"dtg\"]' WHERE id = 'zuzur-a3-l1800'");
    auto over = printer_profile("zuzur-a3-l1800", "Over");
    // The built-in flag is still readable here, and that is enough for the save to choose a copy
    // even though the modes are damaged.
    EXPECT_NE(ok(t.shop.save_printer_profile(over)).id, "zuzur-a3-l1800");
    EXPECT_EQ(t.text("SELECT supported_modes_json FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
              "[\"dtg\"]");
    // And a look-up that fails outright fails the save.
    t.exec("UPDATE printer_profiles SET builtin = X'01' WHERE id = 'zuzur-a3-l1800'");
    // The flag now holds a blob, so whether the row is built in cannot be decided, and the save
    // reports the database error instead of guessing.
    EXPECT_EQ(error_of(t.shop.save_printer_profile(over)).rfind("Database error: ", 0), 0u);
    // Relies on this profile being the first of the built-in rows.
    EXPECT_EQ(t.text("SELECT name FROM printer_profiles WHERE id = 'zuzur-a3-l1800'"),
              builtin_printer_profile_rows().front().name);
}

TEST(PrinterProfiles, TheSharedWriteReplacesPlainRowsAndNeverWritesBuiltInOnes) {
    ShopDb t;
    ok(t.shop.save_printer_profile(printer_profile("mine", "Mine")));
    auto restored = printer_profile("mine", "Restored");
    restored.ink_system = models::InkSystem::DtgTextile;
    restored.builtin = true;
    // This write takes the row as given, without making copies. The flag is set on purpose and
    // must not reach the table.
    ASSERT_TRUE(upsert_printer_profile_row(t.db, restored));
    // Cleared so that the comparison expects a plain row; the other fields must match what was
    // written.
    restored.builtin = false;
    EXPECT_EQ(ok(get_printer_profile_row(t.db, "mine")), restored);
    EXPECT_EQ(ok(load_printer_profiles(t.db)).back().id, "mine");

    const auto seeded = ok(get_printer_profile_row(t.db, "zuzur-a3-l1800"));
    restored.id = "zuzur-a3-l1800";
    // Writing over a built-in id reports success but changes nothing, so the caller gets no error
    // and the row still equals its snapshot.
    ASSERT_TRUE(upsert_printer_profile_row(t.db, restored));
    EXPECT_EQ(ok(get_printer_profile_row(t.db, "zuzur-a3-l1800")), seeded);
}

}  // namespace
}  // namespace quorvex::db::testing
