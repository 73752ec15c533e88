// The deep preflight and pure-white census of stored artworks, on a real data directory with a
// migrated SQLite database.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "artwork/census.h"
#include "artwork/deep_preflight.h"
#include "artwork/deletion_guard.h"
#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "pictures.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

// Calls the preflight, census, delete and list functions directly and checks the returned value,
// the database row, the files on disk and the activity log. A test puts a picture in place through
// the fixture's import, which stages the files and inserts the row, then calls the function under
// test with the service and context held by the data directory. Some tests then remove or damage a
// file, a row or the cache on purpose, to show which of them a function depends on. gtest builds a
// new fixture for each test, so the folder, database and log start fresh and log lines can be
// counted exactly.
class StoredArtwork : public ::testing::Test {
protected:
    DataDir data;
    fs::path cache() const { return data.dir.path() / "preflight-cache"; }

    // Importing takes two steps: the first gets only the store folder and returns a record, the
    // second puts that record in the database. Failures throw because gtest's ASSERT macros need a
    // void function; gtest reports the exception as a failed test. The source file lies in the
    // data directory beside the store, and a reused name overwrites it.
    models::ArtworkRecord import(const vips::VImage& picture, const std::string& name = "art.png") {
        const fs::path file = data.dir.path() / name;
        write_file(file, save(picture, ".png"));
        auto record = import_artwork_from_path(file, data.store());
        if (!record) throw std::runtime_error(record.error().message());
        if (auto ok = db::insert_artwork_row(data.ctx->db, *record); !ok)
            throw std::runtime_error(ok.error().message());
        return *record;
    }
    std::vector<std::string> log() const { return data.ctx->activity_log.lines(); }
    // A cache folder that does not exist, or is not a folder, sets the error code and counts as 0,
    // so tests can ask before anything was cached.
    std::size_t cache_files() const {
        std::size_t n = 0;
        std::error_code ec;
        for (fs::directory_iterator it(cache(), ec), end; !ec && it != end; ++it) ++n;
        return n;
    }
};

// The height follows from the width, so a zero or NaN width spoils both sides. Fields not set here
// keep their defaults.
DeepPreflightRequest request(const std::string& id, double width_mm, models::PrintQuality quality) {
    DeepPreflightRequest r;
    r.artwork_id = id;
    r.placement.width_mm = width_mm;
    r.placement.height_mm = width_mm / 2;
    r.settings.quality = quality;
    return r;
}

using models::PrintQuality;

TEST_F(StoredArtwork, DeepPreflightIsCachedByContentSizeAndResolution) {
    const auto art = import(picture(40, 20, 4));
    const auto first = run_deep_preflight(*data.artwork, request(art.id, 50, PrintQuality::HighQuality));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->artwork_sha256, art.sha256);
    EXPECT_EQ(first->thin_lines.target_dpi, 1440.0);
    EXPECT_EQ(cache_files(), 1u);

    // The cache is read before the picture is looked for: with the stored file gone, a hit still
    // answers (with the first report's time) and a miss fails.
    fs::remove_all(data.store() / art.id);
    // Position, rotation and mirroring are not part of the cache key, and the three qualities
    // below share 1440 dpi, so each of these requests must hit.
    auto moved = request(art.id, 50, PrintQuality::Photo);
    moved.placement.x_mm = 30;
    moved.placement.rotation_deg = 90;
    moved.placement.mirrored = true;
    for (const PrintQuality same_dpi :
         {PrintQuality::HighQuality, PrintQuality::FineDetail, PrintQuality::Photo}) {
        moved.settings.quality = same_dpi;
        const auto again = run_deep_preflight(*data.artwork, moved);
        ASSERT_TRUE(again) << again.error().message();
        EXPECT_EQ(*again, *first);
    }
    // Each request differs from the cached one in a single input: Production has another
    // resolution, and 50.001 mm is only a micrometre wider. A key that rounded the width more
    // coarsely would turn the second into a false hit.
    for (const auto& changed :
         {request(art.id, 50, PrintQuality::Production), request(art.id, 50.001, PrintQuality::Photo)}) {
        const auto miss = run_deep_preflight(*data.artwork, changed);
        ASSERT_FALSE(miss);
        EXPECT_EQ(
            miss.error().message(),
            fmt::format(
                "Not found: Managed artwork directory {} is missing or unreadable: No such file or directory",
                (data.store() / art.id).string()));
    }
    // One line for each of the two misses; the hits logged nothing.
    EXPECT_EQ(log().size(), 2u);
    EXPECT_NE(
        log().back().find(fmt::format("deep_preflight('{}'): Not found: Managed artwork directory", art.id)),
        std::string::npos);
}

TEST_F(StoredArtwork, DeepPreflightRecomputesADamagedOrForeignCacheFile) {
    const auto art = import(picture(30, 30, 4));
    const auto req = request(art.id, 20, PrintQuality::Production);
    const auto first = run_deep_preflight(*data.artwork, req);
    ASSERT_TRUE(first);
    // The cache file is named after the hash of the inputs, which the report also carries inside.
    const fs::path file = cache() / (first->inputs_hash + ".json");
    // The first text is valid JSON that names another inputs hash, the second breaks off inside a
    // string and does not parse. Neither may be returned or make the request fail.
    for (const std::string& damage : {std::string("{\"inputsHash\": \"") + std::string(64, 'c') + "\"}",
                                      std::string("{\"artworkSha256\": \"")}) {
        SCOPED_TRACE(damage);
        write_file(file, std::string_view(damage));
        const auto fresh = run_deep_preflight(*data.artwork, req);
        ASSERT_TRUE(fresh);
        // Single parts are compared, not whole reports, because a recomputed report carries its
        // own time.
        EXPECT_EQ(fresh->blur, first->blur);
        EXPECT_EQ(fresh->visual, first->visual);
        EXPECT_EQ(read_preflight_cache(cache(), first->inputs_hash), *fresh);  // overwritten
    }
    // A bad cache file is a miss, not an error, so it leaves no trace in the log.
    EXPECT_TRUE(log().empty());
}

TEST_F(StoredArtwork, DeepPreflightRefusals) {
    const auto art = import(picture(10, 10, 3));
    const std::string placed_size =
        "Invalid input: Deep preflight needs a placed size — set the artwork's print size first";
    // Well formed, but no row has it.
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    struct Case {
        const char* name;
        DeepPreflightRequest req;
        std::string message;
    };
    auto tall = request(art.id, 10, PrintQuality::Draft);
    // The width stays valid at 10 mm, so only a check of the height can refuse this one.
    tall.placement.height_mm = -1;
    // Every ordered comparison with NaN is false, so a plain "width <= 0" test would let it
    // through.
    auto nan = request(unknown, NAN, PrintQuality::Draft);
    // The first and third cases combine a bad size with an unknown id and expect the size message,
    // which fixes the order: size first, then the lookup. An id of the wrong shape is simply not
    // found here, while census and delete call it invalid.
    const Case cases[] = {
        {"zero width, unknown artwork", request(unknown, 0, PrintQuality::Draft), placed_size},
        {"negative height", tall, placed_size},
        {"not a number", nan, placed_size},
        {"unknown artwork", request(unknown, 10, PrintQuality::Draft),
         "Not found: artwork '" + unknown + "'"},
        {"not an id", request("../../etc", 10, PrintQuality::Draft), "Not found: artwork '../../etc'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_deep_preflight(*data.artwork, c.req);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        // The text up to the first space of a log line is cut off before comparing; the rest is
        // the command, the id and the same message the caller got.
        EXPECT_EQ(log().back().substr(log().back().find(' ') + 1),
                  fmt::format("deep_preflight('{}'): {}", c.req.artwork_id, c.message));
    }
    // A stored file that is no picture is an image error.
    const fs::path original = *db::resolve_staged_original(data.layout(), art.id);
    // The row and the path stay intact, so the lookup succeeds and the failure comes from
    // decoding.
    write_file(original, std::string_view("GIF89a but not really"));
    const auto r = run_deep_preflight(*data.artwork, request(art.id, 10, PrintQuality::Draft));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Image);
    // None of the refusals, early or late, may leave a report behind.
    EXPECT_EQ(cache_files(), 0u);
}

TEST_F(StoredArtwork, DeepPreflightStillAnswersWhenTheCacheCannotBeWritten) {
    const auto art = import(picture(10, 10, 3));
    // A regular file in the folder's place blocks both creating the folder and writing into it.
    // The report is still returned, and the lost caching is not logged.
    write_file(cache(), std::string_view("a file where the folder should be"));
    const auto r = run_deep_preflight(*data.artwork, request(art.id, 10, PrintQuality::Draft));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(log().empty());
}

TEST_F(StoredArtwork, CensusIsMeasuredFromTheOriginalAndStored) {
    struct Case {
        const char* name;
        vips::VImage picture;
        models::ArtworkPureWhite census;
    };
    // The four numbers are non-transparent pixels, pure white ones, near white ones and the lower
    // limit of near white. A pixel is near white when all channels reach 250 but not all are 255:
    // (250, 251, 255) counts, while (249, 255, 255) fails by one channel. Alpha 0 takes a pixel
    // out of every count, so nine clear white pixels give 0, but alpha 1 is enough to count.
    const Case cases[] = {
        {"fully transparent", constant(3, 3, {255, 255, 255, 0}), {0, 0, 0, 250}},
        {"pure white", constant(1, 1, {255, 255, 255}), {1, 1, 0, 250}},
        {"near white", constant(1, 1, {250, 251, 255}), {1, 0, 1, 250}},
        {"just below the window", constant(1, 1, {249, 255, 255}), {1, 0, 0, 250}},
        {"white at alpha 1", constant(1, 1, {255, 255, 255, 1}), {1, 1, 0, 250}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto art = import(c.picture, fmt::format("c{}.png", n++));
        // As a row imported before the census existed.
        ASSERT_TRUE(data.ctx->db.lock()->execute(
            "UPDATE artwork SET pw_non_transparent_px = NULL, pw_pure_white_px = NULL, pw_near_white_px = "
            "NULL, pw_near_white_min = NULL WHERE id = ?1",
            {db::SqlValue(art.id)}));
        // Four NULL columns read back as no census, so the numbers checked next must come from the
        // new measurement.
        EXPECT_EQ(db::get_artwork_row(data.ctx->db, art.id)->pure_white, std::nullopt);
        const auto measured = measure_artwork_pure_white(*data.artwork, art.id);
        ASSERT_TRUE(measured) << measured.error().message();
        EXPECT_EQ(measured->pure_white, c.census);
        EXPECT_EQ(*measured, *db::get_artwork_row(data.ctx->db, art.id));
        // Apart from the census, the record must still equal the imported one.
        auto expected = art;
        expected.pure_white = c.census;
        EXPECT_EQ(*measured, expected);
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(StoredArtwork, FailedCensusLeavesTheStoredOneAndIsLogged) {
    const auto art = import(constant(2, 2, {255, 255, 255}));
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    // Only the original file goes; the row keeps the census it got at import.
    fs::remove(*db::resolve_staged_original(data.layout(), art.id));
    struct Case {
        std::string id, message;
    };
    // The last id has the right length and dashes but capital letters, and is refused for its form
    // before any lookup.
    const Case cases[] = {
        {art.id,
         fmt::format("Not found: No staged original artwork found for {}; re-import the artwork", art.id)},
        {unknown, "Not found: artwork '" + unknown + "'"},
        {"ABCDEF00-0000-4000-8000-000000000000",
         "Invalid input: Invalid artwork id: ABCDEF00-0000-4000-8000-000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto r = measure_artwork_pure_white(*data.artwork, c.id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_EQ(log().back().substr(log().back().find(' ') + 1),
                  fmt::format("measure_artwork_pure_white('{}'): {}", c.id, c.message));
    }
    // Four white pixels from the 2 × 2 picture: a failed measurement neither clears nor changes
    // the stored numbers.
    EXPECT_EQ(db::get_artwork_row(data.ctx->db, art.id)->pure_white,
              (models::ArtworkPureWhite{4, 4, 0, 250}));
}

TEST_F(StoredArtwork, StoringACensusNeedsTheRow) {
    // An update that matches no row must come back as an error, not as a silent success.
    const auto stored =
        db::store_pure_white_census(data.ctx->db, "00000000-0000-4000-8000-000000000000", {1, 1, 0, 250});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), "Not found: artwork '00000000-0000-4000-8000-000000000000'");
}

TEST_F(StoredArtwork, DeleteRemovesRowAndFolderUnlessAJobUsesIt) {
    const auto art = import(picture(8, 8, 3), "gone.png");
    // The name also serves as the job's id, so the names must differ. Platen and printer profile
    // are taken from rows the migrated database already holds.
    const auto add_job = [&](const char* name, int position, const char* status) {
        ASSERT_TRUE(data.ctx->db.lock()->execute(
            "INSERT INTO jobs (id, name, artwork_id, platen_id, printer_profile_id, placement_json, "
            "settings_json, status, quantity, queue_position, created_at, updated_at) VALUES (?1, ?1, ?2, "
            "(SELECT id FROM platens LIMIT 1), (SELECT id FROM printer_profiles LIMIT 1), '{}', '{}', ?3, 1, "
            "?4, 'now', 'now')",
            {std::string(name), art.id, std::string(status), std::int64_t{position}}));
    };
    // The jobs are added against their queue order, so the message naming Chest first shows that
    // it sorts by position. A finished job blocks the delete just like a waiting one.
    add_job("Sleeve", 2, "COMPLETE");
    add_job("Chest", 1, "READY");
    const auto refused = delete_artwork(*data.artwork, art.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Cannot delete \"gone.png\" — 2 job(s) in the queue still reference it: "
              "\"Chest\" (READY), \"Sleeve\" (COMPLETE). Delete those jobs first.");
    EXPECT_TRUE(fs::exists(data.store() / art.id));

    // A row that cannot be deleted keeps its folder under its own name.
    ASSERT_TRUE(
        data.ctx->db.lock()->execute_batch("DELETE FROM jobs; CREATE TRIGGER keep BEFORE DELETE ON artwork "
                                           "BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
    const auto kept = delete_artwork(*data.artwork, art.id);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().message().find("kept"), std::string::npos);
    // The original is found through its id again, so the folder is in place with its content.
    EXPECT_TRUE(db::resolve_staged_original(data.layout(), art.id));
    EXPECT_TRUE(db::get_artwork_row(data.ctx->db, art.id));

    ASSERT_TRUE(data.ctx->db.lock()->execute_batch("DROP TRIGGER keep"));
    ASSERT_TRUE(delete_artwork(*data.artwork, art.id));
    EXPECT_FALSE(db::get_artwork_row(data.ctx->db, art.id));
    // An empty store also rules out a folder left behind under some other name.
    EXPECT_TRUE(fs::is_empty(data.store()));
    EXPECT_EQ(delete_artwork(*data.artwork, art.id).error().message(), "Not found: artwork '" + art.id + "'");
    // Capitals, missing dashes and a path are all refused as ids. The id names a folder in the
    // store, so "../x" would otherwise lead out of it.
    for (const std::string bad :
         {"ABCDEF00-0000-4000-8000-000000000000", "abcdef00000040008000000000000000", "../x"}) {
        EXPECT_EQ(delete_artwork(*data.artwork, bad).error().message(),
                  "Invalid input: Invalid artwork id: " + bad);
    }
    // Imported again, the picture is a new artwork.
    EXPECT_NE(import(picture(8, 8, 3), "gone.png").id, art.id);
    // Refused and failed deletes only return their error; unlike preflight and census failures,
    // they are not logged here.
    EXPECT_TRUE(log().empty());
}

TEST_F(StoredArtwork, DeletingAnArtworkWithoutFilesStillRemovesItsRow) {
    const auto art = import(picture(8, 8, 3), "bare.png");
    // With the folder already gone there is nothing to move or remove, and that must not stop the
    // row from being deleted.
    fs::remove_all(data.store() / art.id);
    ASSERT_TRUE(delete_artwork(*data.artwork, art.id));
    EXPECT_FALSE(db::get_artwork_row(data.ctx->db, art.id));
}

// The test sets one import time on both rows, because two quick imports may or may not share an
// instant and the tie has to be certain.
TEST_F(StoredArtwork, ListIsNewestFirst) {
    EXPECT_TRUE(db::list_artwork_rows(data.ctx->db)->empty());
    const auto a = import(picture(4, 4, 3), "a.png");
    const auto b = import(picture(5, 4, 3), "b.png");
    ASSERT_TRUE(
        data.ctx->db.lock()->execute("UPDATE artwork SET imported_at = ?1", {db::SqlValue(a.imported_at)}));
    const auto listed = db::list_artwork_rows(data.ctx->db);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].id, b.id);  // same instant: the later insert first
    EXPECT_EQ((*listed)[1].id, a.id);
}

}  // namespace
}  // namespace quorvex::artwork
