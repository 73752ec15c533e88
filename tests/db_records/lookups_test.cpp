/*
 * Covers reading single rows and listings back into models, and finding the staged original of an
 * artwork on disk. Rows are written through the insert functions or raw SQL, then damaged by
 * updates to see which error a lookup gives. Damage in a job, profile or raster result makes the
 * read fail with a serialization error, whereas a damaged white census merely counts as not
 * measured. The file lookup works on a folder tree of its own and uses no database.
 */
#include "db/lookups.h"

#include <fstream>

#include <gtest/gtest.h>

#include "db/artwork_repo.h"
#include "db/job_writes.h"
#include "records_db.h"

namespace quorvex::db::lookup_tests {
namespace {

using testing::RecordsDb;
using testing::sample_job;

constexpr const char* artwork_id = "0b6f3f3e-8a0c-4c55-9b1e-2f4c8e7a1d20";

TEST(RowLookups, NotFoundNamesTheLabelAndTheIdAsPassed) {
    RecordsDb t;
    EXPECT_EQ(get_platen_row(t.db, "nope").error().message(), "Not found: platen 'nope'");
    EXPECT_EQ(get_platen_row(t.db, "").error().message(), "Not found: platen ''");
    EXPECT_EQ(get_job_row(t.db, "j").error().message(), "Not found: job 'j'");
    EXPECT_EQ(get_printer_profile_row(t.db, "p").error().message(), "Not found: printer profile 'p'");
    EXPECT_EQ(get_icc_profile_row(t.db, "i").error().message(), "Not found: ICC profile 'i'");
    // This lookup does not check the form of an artwork id, so a malformed one is simply not
    // found; resolve_staged_original below refuses it as invalid input.
    EXPECT_EQ(get_artwork_row(t.db, "not a uuid").error().message(), "Not found: artwork 'not a uuid'");
}

TEST(RowLookups, JobReadsBackAsWrittenAndDamagedColumnsMakeItUnreadable) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    auto job = sample_job("j1", artwork_id);
    ASSERT_TRUE(insert_job_row(t.db, job));
    auto read = get_job_row(t.db, "j1");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, job);
    // The helper shows a null column as the word NULL. The second job stores an empty message,
    // which must come back as an empty string and not as absent.
    EXPECT_EQ(t.text("SELECT error_message FROM jobs"), "NULL");

    job.id = "j2";
    job.error_message = "";
    ASSERT_TRUE(insert_job_row(t.db, job));
    EXPECT_EQ(get_job_row(t.db, "j2")->error_message, std::optional<std::string>(""));

    struct Case {
        const char* name;
        const char* id;
        const char* sql;
        std::string message;  // empty: any Serialization error
    };
    const std::string statuses =
        "expected one of `PREPARING`, `RIP`, `READY`, `PRINTING`, `PAUSED`, `HELD`, `COMPLETE`, `ERROR`, "
        "`CANCELED`";
    // The updates build on each other, as nothing is reset in between. The third case puts a valid
    // status back first, because the status is decoded before the placement and would hide its
    // error. In turn the placement is decoded before the settings, whose text is broken as well.
    // The text {"xMm":1} has nine characters, so the missing field is reported at column 9. A
    // status is stored as a bare word, so quotes around it count as part of the name.
    for (const Case& c : {
             Case{"lower-case status", "j1", "UPDATE jobs SET status = 'ready' WHERE id = 'j1'",
                  "Serialization error: unknown variant `ready`, " + statuses},
             Case{"quoted status", "j1", "UPDATE jobs SET status = '\"READY\"' WHERE id = 'j1'",
                  "Serialization error: unknown variant `\"READY\"`, " + statuses},
             Case{"damaged placement is reported before damaged settings", "j1",
                  "UPDATE jobs SET status = 'READY', placement_json = '{\"xMm\":1}', settings_json = '[' "
                  "WHERE id = 'j1'",
                  "Serialization error: missing field `yMm` at line 1 column 9"},
             Case{"text after the settings", "j2",
                  "UPDATE jobs SET settings_json = settings_json || ' x' WHERE id = 'j2'", ""},
         }) {
        SCOPED_TRACE(c.name);
        t.exec(c.sql);
        auto failed = get_job_row(t.db, c.id);
        ASSERT_FALSE(failed);
        // The kind is checked for all cases; the text only where a case gives one.
        EXPECT_EQ(failed.error().kind(), AppError::Kind::Serialization) << failed.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(failed.error().message(), c.message);
        }
    }
}

TEST(RowLookups, PrinterProfileListingPutsBuiltinsFirstAndFailsWholeOnADamagedRow) {
    RecordsDb t;
    // Inserted with a row number before the built-in rows.
    t.exec(
        "INSERT INTO printer_profiles (rowid, id, name, printer_type, base_engine, connection, bed_width_mm, "
        "bed_height_mm, ink_system, channels_json, supported_modes_json, notes, builtin) VALUES (-5, 'mine', "
        "'Mine', 't', 'e', 'c', 1, 2, 'CUSTOM', ' "
        "[{\"mappingState\":\"SUPPORTED\",\"role\":\"VARNISH\",\"slot\":9}] ', '[]', '', 0)");
    // Row number -5 would put the user's profile first if the listing went by row number alone. It
    // comes last because built-in rows are placed ahead. Its channel text also shows that
    // surrounding spaces and another member order are accepted.
    auto listed = load_printer_profiles(t.db);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].id, "zuzur-a3-l1800");
    EXPECT_EQ((*listed)[2].id, "mine");
    EXPECT_EQ(
        (*listed)[2].channels,
        (std::vector<models::InkChannel>{{9, models::InkRole::Varnish, models::MappingState::Supported}}));

    // Three columns are damaged at once, and the error names the ink system, so that one is
    // decoded first.
    t.exec(
        "UPDATE printer_profiles SET ink_system = '\"UV\"', channels_json = '[{]', supported_modes_json = "
        "'x' WHERE id = 'mine'");
    const std::string ink_error =
        "Serialization error: unknown variant `\"UV\"`, expected one of `DTG_TEXTILE`, `DTF_PIGMENT`, `UV`, "
        "`CUSTOM`";
    // One unreadable row fails the whole listing, even though the two built-in rows are intact.
    EXPECT_EQ(load_printer_profiles(t.db).error().message(), ink_error);
    EXPECT_EQ(get_printer_profile_row(t.db, "mine").error().message(), ink_error);
    t.exec(
        "UPDATE printer_profiles SET ink_system = 'UV', channels_json = '[{\"slot\":0,\"role\":\"CYAN\"}]' "
        "WHERE id = 'mine'");
    // The supported modes are still damaged here, so channels are decoded before them. Column 25
    // is the closing brace of the channel object, counted from the opening bracket.
    EXPECT_EQ(get_printer_profile_row(t.db, "mine").error().message(),
              "Serialization error: missing field `mappingState` at line 1 column 25");
}

TEST(RowLookups, IccProfilesWithAndWithoutLinks) {
    RecordsDb t;
    t.exec(
        "INSERT INTO icc_profiles VALUES ('icc-1', 'Film', 'film.icc', '/icc/icc-1.icc', 'CMYK', 4096, "
        "'abc', 't')");
    auto bare = get_icc_profile_row(t.db, "icc-1");
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ(bare->size_bytes, 4096);
    // A profile without a link row is still found, with its three link fields empty.
    EXPECT_FALSE(bare->printer_profile_id || bare->ink_set || bare->substrate_id);
    t.exec("INSERT INTO icc_profile_links VALUES ('icc-1', 'zuzur-a3-l1800', 'UV set', NULL)");
    auto linked = get_icc_profile_row(t.db, "icc-1");
    EXPECT_EQ(linked->printer_profile_id, std::optional<std::string>("zuzur-a3-l1800"));
    EXPECT_EQ(linked->ink_set, std::optional<std::string>("UV set"));
    // A null inside an existing link row leaves just that field empty.
    EXPECT_FALSE(linked->substrate_id);
}

TEST(RowLookups, StoredRipResultsAndTheirHashes) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    ASSERT_TRUE(insert_job_row(t.db, sample_job("j1", artwork_id, 0)));
    ASSERT_TRUE(insert_job_row(t.db, sample_job("j2", artwork_id, 1)));
    // The call succeeds and holds an empty optional: a job without a raster result is not an
    // error.
    EXPECT_FALSE(*get_job_raster_result(t.db, "j1"));
    EXPECT_TRUE(list_raster_settings_hashes(t.db)->empty());

    models::RipResult result;
    result.settings_hash = std::string(64, 'f');
    result.width_px = 10;
    result.channels = {models::InkRole::Cyan};
    const std::string text = json::to_text(result);
    // Both jobs get the same hash on purpose, so the listing below must return it once and not per
    // job.
    for (const char* job : {"j1", "j2"}) {
        t.exec("INSERT INTO job_rasters VALUES (?1, ?2, ?3, 't')",
               {std::string(job), result.settings_hash, text});
    }
    EXPECT_EQ(*get_job_raster_result(t.db, "j1"), result);
    EXPECT_EQ(*list_raster_settings_hashes(t.db), std::vector<std::string>{result.settings_hash});

    // The stored text still begins with a complete result, but anything after it makes the read
    // fail.
    t.exec("UPDATE job_rasters SET result_json = result_json || ' {}' WHERE job_id = 'j2'");
    EXPECT_EQ(get_job_raster_result(t.db, "j2").error().kind(), AppError::Kind::Serialization);
}

TEST(ArtworkRows, CensusIsReadWhenWholeAndInRangeOtherwiseNotMeasured) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    auto unmeasured = get_artwork_row(t.db, artwork_id);
    ASSERT_TRUE(unmeasured) << unmeasured.error().message();
    EXPECT_FALSE(unmeasured->pure_white);
    EXPECT_EQ(unmeasured->width_px, 100u);
    EXPECT_TRUE(unmeasured->has_alpha);
    EXPECT_FALSE(unmeasured->thumb_path);

    struct Case {
        const char* columns;
        std::optional<models::ArtworkPureWhite> census;
    };
    // The four columns count as a whole or not at all. One null, a 256 that exceeds the largest
    // 8-bit value of 255, or a negative count discards the census, while the artwork row itself
    // stays readable.
    for (const Case& c : {Case{"1000, 40, 12, 250", models::ArtworkPureWhite{1000, 40, 12, 250}},
                          Case{"1000, 40, 12, NULL", std::nullopt}, Case{"1000, 40, 12, 256", std::nullopt},
                          Case{"-1, 40, 12, 250", std::nullopt}}) {
        SCOPED_TRACE(c.columns);
        // There is no WHERE clause because the table holds a single artwork. Setting all four
        // columns together keeps a case from inheriting values from the one before.
        t.exec(std::string("UPDATE artwork SET (pw_non_transparent_px, pw_pure_white_px, pw_near_white_px, "
                           "pw_near_white_min) = (") +
               c.columns + ")");
        EXPECT_EQ(get_artwork_row(t.db, artwork_id)->pure_white, c.census);
    }
}

TEST(ArtworkRows, JobLabelsOfAnArtwork) {
    RecordsDb t;
    t.add_artwork(artwork_id);
    auto second = sample_job("j2", artwork_id, 0);
    // Quotes inside a name are kept as they are in the label and not escaped, which the expected
    // text below shows.
    second.name = "Back \"print\"";
    second.status = models::JobStatus::Ready;
    ASSERT_TRUE(insert_job_row(t.db, sample_job("j1", artwork_id, 5)));
    ASSERT_TRUE(insert_job_row(t.db, second));
    auto conn = t.db.lock();
    // The caller prepares and binds the statement, and collect_job_labels runs it, so the order of
    // the labels comes from this query. The name is selected before the status, as in the labels.
    // Job j2 at position 0 precedes j1 at 5 although it was inserted later.
    auto stmt = conn->prepare("SELECT name, status FROM jobs WHERE artwork_id = ?1 ORDER BY queue_position");
    ASSERT_TRUE(stmt->bind(1, std::string(artwork_id)));
    EXPECT_EQ(*collect_job_labels(*stmt),
              (std::vector<std::string>{"\"Back \"print\"\" (READY)", "\"Tee j1\" (PREPARING)"}));
}

TEST(StagedOriginals, FindsTheOriginalInTheStoreAndRefusesIdsThatCouldLeaveIt) {
    quorvex::testing::TempDir data;
    namespace fs = std::filesystem;
    const platform::DataLayout layout(data.path());
    const fs::path store = layout.artwork_store();
    const fs::path folder = store / artwork_id;
    fs::create_directories(folder);
    // The PNG is returned although the TIFF was created first, and the thumbnail is no candidate.
    for (const char* name : {"original.tif", "original.png", "thumb.png"})
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(*resolve_staged_original(layout, artwork_id), folder / "original.png");

    // An id becomes a folder name below the store, so only the plain hyphenated form passes.
    // Braces and missing hyphens are refused too, and the last example has the right length but a
    // path separator in place of a hyphen.
    for (const char* bad : {"../etc", "{0b6f3f3e-8a0c-4c55-9b1e-2f4c8e7a1d20}",
                            "0b6f3f3e8a0c4c559b1e2f4c8e7a1d20", "0b6f3f3e-8a0c-4c55-9b1e/2f4c8e7a1d20"}) {
        EXPECT_EQ(resolve_staged_original(layout, bad).error().message(),
                  std::string("Invalid input: Invalid artwork id: ") + bad);
    }
    const std::string other = "11111111-2222-4333-8444-555555555555";
    // The search starts at position 0 and must match there, so this tests the beginning of the
    // message; the rest is the system's own reason and is not compared.
    EXPECT_EQ(resolve_staged_original(layout, other)
                  .error()
                  .message()
                  .rfind("Not found: Managed artwork directory " + (store / other).string() +
                             " is missing or unreadable: ",
                         0),
              0u);

    // Both names fit, but neither leads to a regular file, so the answer is the same as for a
    // folder without an original.
    fs::create_directories(store / other / "original.png");                 // a folder, not a file
    fs::create_symlink(store / "nowhere", store / other / "original.tif");  // dangling
    EXPECT_EQ(resolve_staged_original(layout, other).error().message(),
              "Not found: No staged original artwork found for " + other + "; re-import the artwork");
    std::ofstream(store / "real.jpg") << "x";
    // A link to an existing regular file is accepted, and the path returned is that of the link,
    // not of its target.
    fs::create_symlink(store / "real.jpg", store / other / "original.jpg");
    EXPECT_EQ(*resolve_staged_original(layout, other), store / other / "original.jpg");
}

}  // namespace
}  // namespace quorvex::db::lookup_tests
