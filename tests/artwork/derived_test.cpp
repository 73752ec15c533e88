// Cleaned and resampled copies of stored artworks: new rows de-duplicated by content, the
// source's resolution carried over, refusals, and no working folder left behind.
#include <cstdlib>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "artwork/deletion_guard.h"
#include "artwork/process.h"
#include "artwork/store.h"
#include "artwork/upscale.h"
#include "base/digest.h"
#include "db/artwork_repo.h"
#include "image/dpi.h"
#include "pictures.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

// Working folders with `prefix` in the system's temporary folder.
std::size_t working_folders(const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start of the name, so this is
    // a prefix test, and its true or false is added as 1 or 0. The temporary path is looked up on
    // every call and so follows the TMPDIR set by the fixture.
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
        n += e.path().filename().string().rfind(prefix, 0) == 0;
    }
    return n;
}

// Gives each test a data directory of its own and points TMPDIR into it while the test runs.
// TMPDIR belongs to the whole process, so the destructor has to put back exactly what was there
// before.
class DerivedArtwork : public ::testing::Test {
protected:
    DataDir data;
    // Working folders go to a temporary folder of this test's own, so that other suites running
    // at the same time cannot change the counts below.
    DerivedArtwork() {
        const fs::path own = data.dir.path() / "tmp";
        fs::create_directories(own);
        const char* before = std::getenv("TMPDIR");
        // The value is copied into a string before setenv runs, because the pointer returned by
        // getenv may no longer be valid once the variable changes.
        if (before) saved_tmpdir_ = before;
        ::setenv("TMPDIR", own.c_str(), 1);
    }
    ~DerivedArtwork() override {
        // An unset variable is removed again and not left as an empty string, which programs could
        // treat differently. This runs before the members are destroyed, so TMPDIR stops naming
        // the test's folder while `data` still exists.
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Importing stages the file and returns a record; the database row is a separate step that has
    // to follow. Failures are thrown because the fatal gtest assertions cannot be used in a
    // function that returns a value, and gtest reports the exception as a failed test.
    models::ArtworkRecord import(const Bytes& bytes, const std::string& name) {
        const fs::path file = data.dir.path() / name;
        write_file(file, bytes);
        auto record = import_artwork_from_path(file, data.store());
        if (!record) throw std::runtime_error(record.error().message());
        if (auto ok = db::insert_artwork_row(data.ctx->db, *record); !ok)
            throw std::runtime_error(ok.error().message());
        return *record;
    }
    std::int64_t rows() {
        // The connection stays locked until the function returns, so the statement is prepared,
        // stepped and read under one lock.
        auto conn = data.ctx->db.lock();
        auto stmt = conn->prepare("SELECT COUNT(*) FROM artwork");
        (void)stmt->step();
        return stmt->row().int64(0);
    }
    std::vector<std::string> log() const { return data.ctx->activity_log.lines(); }

private:
    // Empty means that TMPDIR was not set at all, which is different from being set to an empty
    // text.
    std::optional<std::string> saved_tmpdir_;
};

// A white square picture with a dark logo in the middle.
vips::VImage logo(int size) {
    // The divisions are whole-number ones. At size 40 the logo is 20 by 10 pixels with its corner
    // at (10, 13), since 40 / 3 is cut to 13; the first test below expects these as the trimmed
    // offsets.
    return constant(size, size, {255, 255, 255})
        .insert(constant(size / 2, size / 4, {20, 40, 160}), size / 4, size / 3);
}

// Removal followed by trimming changes both the pixels and the size, so a copy made with these
// settings cannot have the same content as its source.
ArtworkProcessOps trim_white() {
    ArtworkProcessOps ops;
    ops.remove_background = RemovalTarget{RemovalKind::White, std::nullopt};
    ops.tolerance = 10;
    ops.auto_trim = true;
    return ops;
}

TEST_F(DerivedArtwork, ProcessStoresOneCleanedCopy) {
    // The bytes are PNG although the name ends in .jpg, and the name has a second dot. The copy's
    // name loses only the last extension and ends in .png, the format it is written in.
    const auto source = import(save(at_dpi(logo(40), 200), ".png"), "logo.final.jpg");
    const std::size_t folders_before = working_folders("quorvex-edit-");
    const auto first = process_artwork_worker(*data.artwork, source.id, trim_white());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->artwork.file_name, "logo.final-cleaned.png");
    // The recorded source is the library's own staged file, not the path from which the picture
    // was first imported.
    EXPECT_EQ(first->artwork.source_path, db::resolve_staged_original(data.layout(), source.id)->string());
    EXPECT_EQ(std::tie(first->source_width_px, first->source_height_px),
              std::tie(source.width_px, source.height_px));
    EXPECT_EQ(first->kept_x_px, 10u);
    EXPECT_EQ(first->kept_y_px, 13u);
    EXPECT_EQ(std::tie(first->artwork.width_px, first->artwork.height_px),
              std::tie(first->kept_width_px, first->kept_height_px));
    // A trim that fits the logo exactly leaves a 20-pixel-wide picture without any transparent
    // pixel, so a copy without an alpha channel is accepted in that case.
    EXPECT_TRUE(first->artwork.has_alpha || first->kept_width_px == 20u);
    // The known resolution travels with the copy.
    EXPECT_FALSE(first->artwork.dpi_assumed);
    EXPECT_NEAR(first->artwork.dpi_x, 200, 0.01);
    // The same operations again: the stored copy answers and nothing new is written.
    const auto second = process_artwork_worker(*data.artwork, source.id, trim_white());
    ASSERT_TRUE(second);
    // The whole record is compared, id included, so a fresh row with the same pixels would not
    // pass. The two rows are the source and its one copy.
    EXPECT_EQ(second->artwork, first->artwork);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(working_folders("quorvex-edit-"), folders_before);
    // The source is untouched.
    EXPECT_EQ(*db::get_artwork_row(data.ctx->db, source.id), source);
}

TEST_F(DerivedArtwork, AnAssumedResolutionIsNotWrittenIntoTheCopy) {
    // A name that is only a leading dot and letters has no extension, so nothing is cut from it
    // and the copy is called .png-cleaned.png.
    const auto source = import(save(logo(16), ".webp"), ".png");  // WebP states no resolution
    ASSERT_TRUE(source.dpi_assumed);
    ArtworkProcessOps ops;
    ops.protect_pure_white = true;
    const auto r = process_artwork_worker(*data.artwork, source.id, ops);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->artwork.file_name, ".png-cleaned.png");
    EXPECT_TRUE(r->artwork.dpi_assumed);
    // The stored bytes are checked as well as the record. If the assumed figure were written into
    // the PNG, a later reader of the file would take it for a known resolution.
    const Bytes stored = read_file(*db::resolve_staged_original(data.layout(), r->artwork.id));
    EXPECT_FALSE(image::read_embedded_dpi(stored, image::ImageFormat::Png));
}

TEST_F(DerivedArtwork, ProcessRefusals) {
    const auto source = import(save(logo(16), ".png"), "a.png");
    // These two flags only refine a background removal, and none is chosen here, so they do not
    // count as operations by themselves.
    ArtworkProcessOps only_flags;
    only_flags.unmix_edges = true;
    only_flags.edge_connected_only = true;
    // This passes the check for selected operations and is refused by the engine, whose message
    // has to reach the caller unchanged.
    auto bad_tolerance = trim_white();
    bad_tolerance.tolerance = 101;
    struct Case {
        const char* name;
        std::string id;
        ArtworkProcessOps ops;
        std::string message;
    };
    // The upper-case id is refused for its form, while the well-formed unknown one gets as far as
    // the lookup, hence the two different kinds of error.
    const Case cases[] = {
        {"only unmix and region flags", source.id, only_flags, "Invalid input: no operations selected"},
        {"upper-case id", "ABCDEF00-0000-4000-8000-000000000000", trim_white(),
         "Invalid input: Invalid artwork id: ABCDEF00-0000-4000-8000-000000000000"},
        {"unknown id", "00000000-0000-4000-8000-000000000000", trim_white(),
         "Not found: artwork '00000000-0000-4000-8000-000000000000'"},
        {"engine refusal", source.id, bad_tolerance,
         "Invalid input: Tolerance must be between 0 and 100, got 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = process_artwork_worker(*data.artwork, c.id, c.ops);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // A staged file changed behind the library's back is refused before any work.
    const fs::path staged = *db::resolve_staged_original(data.layout(), source.id);
    // The replacement is a valid PNG one pixel larger, so it would decode without trouble; only
    // comparing its hash with the record shows that it is not the file that was imported.
    write_file(staged, save(logo(17), ".png"));
    const auto corrupt = process_artwork_worker(*data.artwork, source.id, trim_white());
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error().message(),
              fmt::format("Invalid input: The managed artwork store is corrupt for \"a.png\": staged file "
                          "hashes to {} but the library record says {}. Re-import the artwork.",
                          sha256_hex(read_file(staged)), source.sha256));
    EXPECT_EQ(rows(), 1);
    // Refusals before the work begins leave no trace in the activity log, unlike the failed store
    // in the next test.
    EXPECT_TRUE(log().empty());
}

TEST_F(DerivedArtwork, AFailedStoreLeavesNothingAndIsLogged) {
    const auto source = import(save(logo(16), ".png"), "a.png");
    // The trigger is created after the import, so the source's own row is already in place and
    // only the insert of a derived copy is aborted.
    ASSERT_TRUE(data.ctx->db.lock()->execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON artwork BEGIN SELECT RAISE(ABORT, 'no room'); END;"));
    const std::size_t folders_before = working_folders("quorvex-edit-");
    const auto r = process_artwork_worker(*data.artwork, source.id, trim_white());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("no room"), std::string::npos);
    // The leading part of the log line up to the first space is cut off, and only the operation,
    // the artwork's name and the error text are compared.
    EXPECT_EQ(log().back().substr(log().back().find(' ') + 1),
              "process_artwork(\"a.png\"): " + r.error().message());
    std::size_t store_folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(data.store())) ++store_folders;
    // The one remaining folder belongs to the source; the folder of the copy that could not be
    // recorded must be gone.
    EXPECT_EQ(store_folders, 1u);
    EXPECT_EQ(working_folders("quorvex-edit-"), folders_before);

    // 16 pixels over 25.4 mm are only 16 dpi, so this is a real resampling to 300 pixels that runs
    // into the same trigger at the end, not an early refusal.
    const auto up = upscale_artwork(*data.artwork, source.id, 25.4, 300);
    ASSERT_FALSE(up);
    EXPECT_EQ(log().back().substr(log().back().find(' ') + 1),
              "upscale_artwork(\"a.png\"): " + up.error().message());
}

TEST(UpscaleTargetSize, PlansFromTheSpecifiedExamples) {
    struct Case {
        std::uint32_t w, h;
        double placed_mm, target;
        std::uint32_t tw, th;  // 0: refused
        bool capped;
        std::string text;
    };
    // Inches times target dpi give the width, and the height follows in proportion: 254 mm is 10
    // inches, so 3000 pixels. Reaching the target exactly is already enough to refuse. In the
    // capped case the height comes from the rounded full size, 13287 × 12000 / 17717, about
    // 8999.49 and so 8999; the source's own proportions would give 9000.
    const Case cases[] = {
        {1200, 800, 254, 300, 3000, 2000, false,
         "Resampling 1200×800 to 3000×2000 for 300 dpi at this placement. This adds no detail — it lays the "
         "same picture on more dots so the driver does not scale it with an unknown kernel."},
        {1500, 1000, 254, 300, 3000, 2000, false, ""},
        {3000, 2000, 254, 300, 0, 0, false,
         "Already 300 dpi at this size, at or above the 300 dpi target. More pixels would not be visible on "
         "fabric."},
        {4000, 3000, 1500, 300, 12000, 8999, true,
         "Resampling 4000×3000 towards 300 dpi, CAPPED at 12000 px on the long side — the full target would "
         "have been 17717×13287. The cap is this app's memory policy, not a limit of the printer. This adds "
         "no detail: it lays the same picture on more dots so the driver does not scale it with an unknown "
         "kernel."},
        {100, 100, 0, 300, 0, 0, false,
         "This artwork has no placed size, so there is no target to resample towards."},
        {100, 100, -5, 300, 0, 0, false,
         "This artwork has no placed size, so there is no target to resample towards."},
        {0, 100, 10, 300, 0, 0, false,
         "This artwork has no placed size, so there is no target to resample towards."},
        {100, 100, 10, 0, 0, 0, false,
         "Already 254 dpi at this size, at or above the 0 dpi target. More pixels would not be visible on "
         "fabric."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const auto r = upscale_target_size(c.w, c.h, c.placed_mm, c.target);
        // The function answers with either a target or the reason there is none. A width of 0 in
        // the table stands for the second kind, with `text` holding that reason.
        if (c.tw == 0) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r));
            EXPECT_EQ(std::get<std::string>(r), c.text);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<UpscaleTarget>(r));
        const auto& t = std::get<UpscaleTarget>(r);
        EXPECT_EQ(std::tie(t.width, t.height, t.capped), std::tie(c.tw, c.th, c.capped));
        // An empty text means that the case checks only the numbers, not the wording of the note.
        if (!c.text.empty()) {
            EXPECT_EQ(t.note, c.text);
        }
    }
}

TEST_F(DerivedArtwork, PlanReadsOnlyTheRecord) {
    const auto source = import(save(logo(12), ".png"), "p.png");
    // With the staged folder gone, any attempt to open the picture would fail, so the plan must
    // come from the size kept in the database.
    fs::remove_all(data.store() / source.id);
    // The resolution is taken from the width: 2.032 mm is 0.08 inch, and 12 / 0.08 = 150. The
    // height of 9 mm would give about 34 dpi and is only echoed in the report. The target width is
    // 0.08 × 300 = 24.
    const auto plan = plan_upscale(data.ctx->db, source.id, 2.032, 9, 300);  // 12 px over 2.032 mm: 150 dpi
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->report.effective_dpi, 150.0);
    EXPECT_FALSE(plan->report.below_soft_threshold);
    EXPECT_EQ(plan->report.verdict,
              "150 dpi at this size, which is at or above the 150 dpi floor for garment work.");
    EXPECT_TRUE(plan->will_resample);
    EXPECT_EQ(plan->target_width_px, 24u);
    EXPECT_EQ(
        json::to_text(*plan).rfind(
            R"({"report":{"sourceWidthPx":12,"sourceHeightPx":12,"placedWidthMm":2.032,"placedHeightMm":9.0,)",
            0),
        0u);

    // A missing placed size is not an error for a plan. It reports 0 dpi without raising the
    // low-resolution flag, gives null target sizes and says why in the note.
    const auto unplaced = plan_upscale(data.ctx->db, source.id, 0, 0, 300);
    ASSERT_TRUE(unplaced);
    EXPECT_EQ(
        json::to_text(*unplaced).substr(json::to_text(*unplaced).find("\"effectiveDpi\"")),
        R"("effectiveDpi":0.0,"belowSoftThreshold":false,"verdict":"This artwork has no placed size yet, so it )"
        R"(has no effective resolution. Place it on the platen to find out whether it is sharp enough at the )"
        R"(size it will print."},"willResample":false,"targetWidthPx":null,"targetHeightPx":null,"capped":false,)"
        R"("note":"This artwork has no placed size, so there is no target to resample towards.","targetDpi":300.0})");
    const auto soft = plan_upscale(data.ctx->db, source.id, 2.54, 9, 300);
    ASSERT_TRUE(soft);
    EXPECT_TRUE(soft->report.below_soft_threshold);
    EXPECT_EQ(soft->report.verdict.rfind("120 dpi at this size — below the 150 dpi where garment prints", 0),
              0u);
    // Just under the threshold: the figure shown agrees with the verdict (never "150 … below the 150").
    const auto edge = plan_upscale(data.ctx->db, source.id, 2.036, 9, 300);  // 149.7 dpi
    ASSERT_TRUE(edge);
    EXPECT_TRUE(edge->report.below_soft_threshold);
    EXPECT_EQ(edge->report.verdict.rfind("149 dpi at this size — below the 150 dpi where garment prints", 0),
              0u);
    // A plan refuses a target of zero or less as invalid input, whereas upscale_target_size
    // answers a target of 0 with an ordinary reason for not resampling.
    for (const double bad : {0.0, -2.5}) {
        const auto r = plan_upscale(data.ctx->db, source.id, 10, 10, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(
            r.error().message(),
            fmt::format("Invalid input: A target of {} dpi is not a resolution to resample towards.", bad));
    }
}

TEST_F(DerivedArtwork, UpscaleStoresOneResampledCopy) {
    // Sixteen-bit samples and four bands are used so that the shape check below would notice a
    // copy reduced to eight bits or stripped of a band.
    const auto source = import(save(at_dpi(picture(30, 20, 4, VIPS_FORMAT_USHORT), 100), ".png"), "deep.png");
    const std::size_t folders_before = working_folders("quorvex-upscale-");
    const auto first = upscale_artwork(*data.artwork, source.id, 7.62, 300);  // 30 px over 0.3 in: 100 dpi
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->file_name, "deep-resampled.png");
    EXPECT_EQ(first->width_px, 90u);
    EXPECT_EQ(first->height_px, 60u);
    // The copy carries the target resolution and not the source's 100 dpi, so its 90 pixels still
    // measure 0.3 inch.
    EXPECT_NEAR(first->dpi_x, 300, 0.01);
    EXPECT_NEAR(first->dpi_y, 300, 0.01);
    EXPECT_EQ(first->dpi_assumed, source.dpi_assumed);
    EXPECT_EQ(first->source_path, db::resolve_staged_original(data.layout(), source.id)->string());
    const Shape copy = shape_of(*db::resolve_staged_original(data.layout(), first->id));
    EXPECT_EQ(copy.bands, 4);
    EXPECT_EQ(copy.format, VIPS_FORMAT_USHORT);

    // The same request yields the same content, so the stored copy is returned under its existing
    // id and the row count stays at two.
    const auto again = upscale_artwork(*data.artwork, source.id, 7.62, 300);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(working_folders("quorvex-upscale-"), folders_before);

    // 30 pixels over 0.1 inch already make 300 dpi. The reason that a plan would give as a note
    // becomes the text of an error here.
    const auto nothing = upscale_artwork(*data.artwork, source.id, 2.54, 300);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message(),
              "Invalid input: Nothing to resample. Already 300 dpi at this size, at or above the 300 dpi "
              "target. More pixels would not be visible on fabric.");
}

// A copy asked of a resampled copy is made from the picture that copy came from, under that
// picture's name; with that picture gone, from the copy itself, still under the first copy's name.
TEST_F(DerivedArtwork, ACopyOfACopyIsMadeFromTheOriginal) {
    const auto source = import(save(at_dpi(picture(30, 20, 4, VIPS_FORMAT_USHORT), 100), ".png"), "deep.png");
    const auto first = upscale_artwork(*data.artwork, source.id, 7.62, 300);
    ASSERT_TRUE(first) << first.error().message();
    // The copy placed twice as wide is 150 dpi there: its copy has the original's 30 px over 0.6 in at 300
    // dpi.
    const auto second = upscale_artwork(*data.artwork, first->id, 15.24, 300);
    ASSERT_TRUE(second) << second.error().message();
    // The suffix appears once, because the name is built from the original's and not from that of
    // the copy that was asked for.
    EXPECT_EQ(second->file_name, "deep-resampled.png");
    EXPECT_EQ(second->source_path, db::resolve_staged_original(data.layout(), source.id)->string());
    EXPECT_EQ(second->width_px, 180u);
    EXPECT_EQ(rows(), 3);
    // Asking the original directly finds the row that the request through the copy created. Had
    // that request resampled the copy instead, the pixels would have been filtered twice and would
    // be unlikely to match.
    const auto direct = upscale_artwork(*data.artwork, source.id, 15.24, 300);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->id, second->id) << "the same bytes as the original's own copy";

    // Copies do not block the deletion of the picture they were made from, and they remain usable
    // afterwards.
    ASSERT_TRUE(delete_artwork(*data.artwork, source.id));
    // 180 pixels over 1.2 inches are again 150 dpi, and 1.2 × 300 = 360. The recorded source is
    // now the second copy's staged file, since its pixels are the ones that were used.
    const auto orphan = upscale_artwork(*data.artwork, second->id, 30.48, 300);
    ASSERT_TRUE(orphan) << orphan.error().message();
    EXPECT_EQ(orphan->file_name, "deep-resampled.png");
    EXPECT_EQ(orphan->width_px, 360u);
    EXPECT_EQ(orphan->source_path, db::resolve_staged_original(data.layout(), second->id)->string());
}

}  // namespace
}  // namespace quorvex::artwork
