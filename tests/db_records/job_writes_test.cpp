/*
 * Covers writing jobs and platens and the check that a placement would print something on its
 * platen. Writes go through the insert functions and are read back with the lookups or plain SQL,
 * so a refused write is judged by what the table still holds. A job refers to its artwork, so the
 * artwork row is added before the first job. The placement check needs no database and is tested
 * on values alone.
 */
#include "db/job_writes.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "db/lookups.h"
#include "records_db.h"

namespace quorvex::db {
namespace {

using testing::RecordsDb;
using testing::sample_job;

constexpr const char* artwork_id = "0b6f3f3e-8a0c-4c55-9b1e-2f4c8e7a1d20";

TEST(JobWrites, QueuePositionFollowsTheLargestInUse) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    // With no jobs the first position is 0. After that it is the largest position plus one, not
    // the number of jobs: 0, 1 and 7 give 8.
    EXPECT_EQ(*next_queue_position(t.db), 0);
    for (std::int64_t p : {0, 1, 7})
        ASSERT_TRUE(insert_job_row(t.db, sample_job("j" + std::to_string(p), artwork_id, p)));
    EXPECT_EQ(*next_queue_position(t.db), 8);
    t.exec("DELETE FROM jobs");
    // A negative maximum is not raised to zero: -3 gives -2, which differs from the answer for an
    // empty table.
    ASSERT_TRUE(insert_job_row(t.db, sample_job("neg", artwork_id, -3)));
    EXPECT_EQ(*next_queue_position(t.db), -2);
}

TEST(JobWrites, RefusedInsertsLeaveTheTableAsItWas) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    auto job = sample_job("j1", artwork_id);
    ASSERT_TRUE(insert_job_row(t.db, job));

    auto renamed = job;
    // Same id, other name: had the insert replaced the row, the lookup below would show the new
    // name.
    renamed.name = "other";
    auto duplicate = insert_job_row(t.db, renamed);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(get_job_row(t.db, "j1")->name, job.name);

    auto orphan = sample_job("j2", "no-such-artwork");
    EXPECT_EQ(insert_job_row(t.db, orphan).error().message(),
              "Database error: FOREIGN KEY constraint failed");

    // A real that is not finite would be stored as null and the job could never be read again.
    auto infinite = sample_job("j3", artwork_id);
    infinite.placement.width_mm = std::numeric_limits<double>::infinity();
    EXPECT_EQ(insert_job_row(t.db, infinite).error().message(),
              "Invalid input: placement member `widthMm` must be a finite number; nothing was stored.");
    auto nan_height = sample_job("j4", artwork_id);
    nan_height.settings.object_height_mm = std::nan("");
    EXPECT_EQ(insert_job_row(t.db, nan_height).error().message(),
              "Invalid input: settings member `objectHeightMm` must be a finite number; nothing was stored.");
    // One row is left after the duplicate, the orphan and the two non-finite values were refused.
    EXPECT_EQ(t.text("SELECT COUNT(*) FROM jobs"), "1");
}

TEST(PlatenWrites, SavingAnExistingIdReplacesEveryColumnAndKeepsTheRowNumber) {
    RecordsDb t;
    models::PlatenData p{"mine", "Mine", "ADULT", 100, 100, 0, 0, 0, 0, 0, 0, "", false};
    ASSERT_TRUE(insert_platen_row(t.db, p));
    const std::string rowid = t.text("SELECT rowid FROM platens WHERE id = 'mine'");
    // The values differ from the first save and the numbers from each other, so a column left out
    // or swapped would show in the comparison.
    p = {"mine", "Renamed", "ADULT", 200, 280, 1, 2, 3, 4, 5, 6, "notes", false};
    ASSERT_TRUE(insert_platen_row(t.db, p));
    EXPECT_EQ(*get_platen_row(t.db, "mine"), p);
    // An unchanged row number means the row was updated in place; deleting and inserting it again
    // could give it another.
    EXPECT_EQ(t.text("SELECT rowid FROM platens WHERE id = 'mine'"), rowid);
}

TEST(PlatenWrites, NeverWritesOrOverwritesABuiltInRow) {
    RecordsDb t;
    const models::PlatenData seeded = *get_platen_row(t.db, "platen-a4");
    models::PlatenData p{"platen-a4", "Renamed", "ADULT", 200, 280, 1, 2, 3, 4, 5, 6, "notes", true};
    // The write reports success although nothing changes, so a caller cannot tell from the result
    // that the id belongs to a built-in row.
    ASSERT_TRUE(insert_platen_row(t.db, p));
    EXPECT_EQ(*get_platen_row(t.db, "platen-a4"), seeded);
    p.id = "claims-builtin";
    ASSERT_TRUE(insert_platen_row(t.db, p));
    // The flag passed in was true but is stored as false, so this path cannot create a built-in
    // row.
    EXPECT_FALSE(get_platen_row(t.db, "claims-builtin")->builtin);
}

TEST(PlacementCheck, RefusesOnlyWhatWouldPrintNothing) {
    const models::PlatenData platen{"p", "Sheet", "GARMENT", 300, 400, 0, 0, 0, 0, 0, 0, "", false};
    const std::string outside_100x50 =
        "Invalid input: Placement 100.0 x 50.0 mm at (-100.0, 0.0) is entirely outside the printable area "
        "300.0 x 400.0 mm of platen \"Sheet\" \u2014 none of it would print";
    struct Case {
        const char* name;
        models::Placement placement;
        std::string error;  // empty: accepted
    };
    // Placements list x, y, width, height and rotation first. At x -100 a width of 100 ends
    // exactly at 0, which leaves nothing to print, while -99.99 leaves 0.01 mm and passes. The 100
    // x 20 placement at x -90 reaches 10 unturned, but turned by 90 degrees it is only 20 mm wide
    // along x and stays left of 0. Rotations of 360 and -720 print no angle in the message, while
    // -90 appears as stored and not as 270.
    for (const Case& c : {
             Case{"zero width",
                  {0, 0, 0, 10, 0, false},
                  "Invalid input: Artwork print size must be greater than zero"},
             Case{"negative height",
                  {0, 0, 10, -5, 0, false},
                  "Invalid input: Artwork print size must be greater than zero"},
             Case{"touching an edge only", {-100, 0, 100, 50, 0, false}, outside_100x50},
             Case{"just inside", {-99.99, 0, 100, 50, 0, false}, ""},
             Case{"partly outside unturned", {-90, 0, 100, 20, 0, false}, ""},
             Case{"turned away",
                  {-90, 0, 100, 20, 90, false},
                  "Invalid input: Placement 100.0 x 20.0 mm at (-90.0, 0.0) rotated 90.0\u00b0 is entirely "
                  "outside the printable area 300.0 x 400.0 mm of platen \"Sheet\" \u2014 none of it would "
                  "print"},
             Case{"whole turns show no rotation", {-100, 0, 100, 50, 360, false}, outside_100x50},
             Case{"negative whole turns too", {-100, 0, 100, 50, -720, false}, outside_100x50},
             Case{"negative turn shown as stored",
                  {-200, 0, 100, 50, -90, false},
                  "Invalid input: Placement 100.0 x 50.0 mm at (-200.0, 0.0) rotated -90.0\u00b0 is entirely "
                  "outside the printable area 300.0 x 400.0 mm of platen \"Sheet\" \u2014 none of it would "
                  "print"},
         }) {
        SCOPED_TRACE(c.name);
        auto checked = check_placement_on_platen(c.placement, platen);
        EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error);
    }
    // Margins of 60 and 40 use up the full width of 100, so the printable area is 0.0 x 100.0 and
    // even a placement within the sheet is refused.
    const models::PlatenData no_area{"p", "Full margins", "X", 100, 100, 60, 0, 40, 0, 0, 0, "", false};
    EXPECT_EQ(check_placement_on_platen({0, 0, 10, 10, 0, false}, no_area).error().message(),
              "Invalid input: Placement 10.0 x 10.0 mm at (0.0, 0.0) is entirely outside the printable area "
              "0.0 x 100.0 mm of platen \"Full margins\" \u2014 none of it would print");
}

}  // namespace
}  // namespace quorvex::db
