// The RIP of stored jobs and of the preview on a real database, with an imported artwork, a
// built-in platen and printer profile and a real Debian CMYK profile.
#include "rip/runs.h"

#include <barrier>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/record.h"
#include "db/job_writes.h"
#include "db/lookups.h"
#include "library.h"
#include "rip/cache.h"
#include "rip/icc_store.h"
#include "support.h"

namespace quorvex::rip {
namespace {
namespace fs = std::filesystem;
using models::InkRole;
using models::JobStatus;

// A small photo-like picture: a colour ramp with a transparent corner.
RgbaRaster photo() {
    RgbaRaster art = testing::solid(48, 36, 0, 0, 0, 255);
    for (std::uint32_t y = 0; y < art.height; ++y) {
        for (std::uint32_t x = 0; x < art.width; ++x) {
            std::uint8_t* p = art.pixels.data() + (static_cast<std::size_t>(y) * art.width + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 5);
            p[1] = static_cast<std::uint8_t>(y * 7);
            p[2] = 200;
            p[3] = x + y < 10 ? 0 : 255;
        }
    }
    return art;
}

struct Shop : testing::Library {
    Shop() : Library(photo()) {}

    models::JobData job(const std::string& id, JobStatus status = JobStatus::Preparing) {
        models::JobData j;
        j.id = id;
        j.name = "Shirt " + id;
        j.artwork_id = artwork.id;
        j.platen_id = "platen-a4";
        j.printer_profile_id = "zuzur-a3-l1800";
        j.placement = {20, 30, 40, 30, 0, false};
        j.settings.quality = models::PrintQuality::Draft;
        j.settings.underbase.enabled = true;
        j.settings.underbase.density = 100;
        j.settings.underbase.max_white = 100;
        j.settings.ink_density = 100;
        j.settings.color.cmyk_icc_id = icc.id;
        j.status = status;
        j.created_at = j.updated_at = "2026-01-01T00:00:00+00:00";
        return j;
    }
    void insert(const models::JobData& j) { ASSERT_TRUE(db::insert_job_row(ctx->db, j)); }
    void set(const std::string& sql, const std::vector<db::SqlValue>& params) {
        auto conn = ctx->db.lock();
        auto r = conn->execute(sql, params);
        ASSERT_TRUE(r) << r.error().message();
    }
    models::JobData stored(const std::string& id) {
        auto j = db::get_job_row(ctx->db, id);
        EXPECT_TRUE(j) << j.error().message();
        return *j;
    }
    std::optional<std::string> raster_json(const std::string& id) {
        auto conn = ctx->db.lock();
        auto stmt = conn->prepare("SELECT result_json FROM job_rasters WHERE job_id = ?1");
        EXPECT_TRUE(stmt && stmt->bind(1, id));
        if (!*stmt->step()) return std::nullopt;
        return stmt->row().text(0);
    }
    fs::path staged() { return *db_staged(); }
    Result<fs::path> db_staged();
};

Result<fs::path> Shop::db_staged() {
    for (const auto& e : fs::directory_iterator(dir / "artwork" / artwork.id)) {
        if (e.path().stem() == "original") return e.path();
    }
    return fail(AppError::not_found("original"));
}

TEST(RipJob, RipsIntoTheCacheRecordsTheRasterAndMovesToReady) {
    Shop shop;
    shop.insert(shop.job("j1"));
    auto view = shop.rip->rip_job("j1");
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_FALSE(view->stale);
    EXPECT_EQ(view->dpi, 360.0);
    EXPECT_EQ(view->channels, (std::vector<InkRole>{InkRole::Cyan, InkRole::Magenta, InkRole::Yellow,
                                                    InkRole::Black, InkRole::White, InkRole::White2}));
    const fs::path folder = shop.dir / "rip-cache" / view->settings_hash;
    for (const char* name :
         {"result.json", "payload.vrax", "composite.png", "white.png", "color.png", "total.png"}) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(view->preview_total, (folder / "total.png").string());

    const models::JobData after = shop.stored("j1");
    EXPECT_EQ(after.status, JobStatus::Ready);
    EXPECT_FALSE(after.error_message);
    auto row = shop.raster_json("j1");
    ASSERT_TRUE(row);
    auto recorded = models::rip_result_from_json(*row);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->payload_path, (folder / "payload.vrax").string())
        << "the row keeps the payload's path";
    EXPECT_EQ(json::to_text(rip_result_view(*recorded, false)), json::to_text(*view));
    EXPECT_EQ(row->find("\"stale\""), std::string::npos);
    EXPECT_EQ(json::to_text(*view).find("payloadPath"), std::string::npos)
        << "no reply carries the payload's path";
}

TEST(RipJob, SameInputsHitTheCacheWithoutTheArtworkAndAChangedSettingMisses) {
    Shop shop;
    shop.insert(shop.job("j1"));
    auto first = shop.rip->rip_job("j1");
    ASSERT_TRUE(first) << first.error().message();
    const fs::path result_json = shop.dir / "rip-cache" / first->settings_hash / "result.json";
    const auto written = fs::last_write_time(result_json);

    // The stored artwork is gone: only a run would notice, so a hit must not run.
    const fs::path original = shop.staged();
    const auto original_bytes = testing::read_file(original);
    fs::remove(original);
    auto second = shop.rip->rip_job("j1");
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::last_write_time(result_json), written);
    EXPECT_EQ(shop.stored("j1").status, JobStatus::Ready);

    // Another ink density is another raster: a miss, which needs the artwork again.
    models::JobData changed = shop.job("j1");
    changed.settings.ink_density = 90;
    shop.set("UPDATE jobs SET settings_json = ?1 WHERE id = 'j1'",
             {*db::job_settings_to_json(changed.settings)});
    auto missing = shop.rip->rip_job("j1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Not found: No staged original artwork found for " +
                                             shop.artwork.id + "; re-import the artwork");
    std::ofstream(original, std::ios::binary)
        .write(reinterpret_cast<const char*>(original_bytes.data()),
               static_cast<std::streamsize>(original_bytes.size()));
    auto third = shop.rip->rip_job("j1");
    ASSERT_TRUE(third) << third.error().message();
    EXPECT_NE(third->settings_hash, first->settings_hash);
    EXPECT_TRUE(fs::exists(shop.dir / "rip-cache" / third->settings_hash / "result.json"));
    EXPECT_TRUE(fs::exists(result_json)) << "the other raster's folder stays";
}

TEST(RipJob, StatusMovesFollowTheStartingStatus) {
    Shop shop;
    struct Case {
        JobStatus from;
        JobStatus after;
        const char* refusal;
    };
    const Case cases[] = {
        {JobStatus::Preparing, JobStatus::Ready, nullptr},
        {JobStatus::Error, JobStatus::Ready, nullptr},
        {JobStatus::Held, JobStatus::Held, nullptr},
        {JobStatus::Complete, JobStatus::Complete, nullptr},
        {JobStatus::Canceled, JobStatus::Canceled, nullptr},
        {JobStatus::Printing, JobStatus::Printing, "Printing"},
        {JobStatus::Paused, JobStatus::Paused, "Paused"},
        {JobStatus::Rip, JobStatus::Rip, "Rip"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "s" + std::to_string(n++);
        SCOPED_TRACE(models::job_status_name(c.from));
        models::JobData j = shop.job(id, c.from);
        if (c.from == JobStatus::Error) j.error_message = "RIP failed: earlier";
        shop.insert(j);
        auto r = shop.rip->rip_job(id);
        if (c.refusal) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(),
                      "Invalid input: Job \"Shirt " + id + "\" cannot be RIPped while it is " + c.refusal);
            EXPECT_FALSE(shop.raster_json(id));
        } else {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_TRUE(shop.raster_json(id));
        }
        const models::JobData after = shop.stored(id);
        EXPECT_EQ(after.status, c.after);
        if (!c.refusal) {
            EXPECT_FALSE(after.error_message) << "the RIP clears an earlier message";
        }
    }
}

TEST(RipJob, AFailedRipEndsInErrorKeepsTheOldRasterAndIsLogged) {
    Shop shop;
    shop.insert(shop.job("j1"));
    auto good = shop.rip->rip_job("j1");
    ASSERT_TRUE(good);
    const auto row_before = shop.raster_json("j1");

    // The managed profile is replaced on disk by another, valid CMYK profile.
    fs::copy_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc", shop.icc.file_path,
                  fs::copy_options::overwrite_existing);
    auto bad = shop.rip->rip_job("j1");
    ASSERT_FALSE(bad);
    const std::string text = "Invalid input: ICC profile \"" + shop.icc.name +
                             "\" on disk no longer matches its imported checksum — the managed store is "
                             "corrupt; re-import the profile";
    EXPECT_EQ(bad.error().message(), text);
    const models::JobData after = shop.stored("j1");
    EXPECT_EQ(after.status, JobStatus::Error);
    EXPECT_EQ(after.error_message, "RIP failed: " + text);
    EXPECT_EQ(shop.raster_json("j1"), row_before);
    const auto lines = shop.ctx->activity_log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" rip_job('Shirt j1'): " + text), std::string::npos) << lines.back();

    // With the profile deleted the job cannot find it at all.
    KeyedLocks locks;
    ASSERT_TRUE(delete_icc_profile(shop.ctx->db, locks, shop.icc.id));
    auto gone = shop.rip->rip_job("j1");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message().rfind(
                  "Invalid input: The assigned ICC profile was deleted. Re-import the SAME", 0),
              0u);
    EXPECT_EQ(shop.stored("j1").error_message, "RIP failed: " + gone.error().message());
}

TEST(RipJob, TwoRipsOfOneJobAtOnceNeverRunTogether) {
    Shop shop;
    shop.insert(shop.job("j1"));
    std::barrier start(2);
    Result<RipResultView> results[2] = {fail(AppError::message("")), fail(AppError::message(""))};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            start.arrive_and_wait();
            results[i] = shop.rip->rip_job("j1");
        });
    }
    for (auto& t : threads) t.join();
    int succeeded = 0;
    for (const auto& r : results) {
        if (r) {
            ++succeeded;
            continue;
        }
        const std::string m = r.error().message();
        EXPECT_TRUE(m == "Invalid input: Job \"Shirt j1\" cannot be RIPped while it is Rip" ||
                    m == "Invalid input: Job \"Shirt j1\" changed while starting the RIP — try again")
            << m;
    }
    EXPECT_GE(succeeded, 1);
    EXPECT_EQ(shop.stored("j1").status, JobStatus::Ready);
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(shop.dir / "rip-cache")) folders += e.is_directory();
    EXPECT_EQ(folders, 1u) << "no staging folder is left behind";
}

TEST(RipInfo, TellsWhetherTheRecordedRasterIsStillCurrent) {
    Shop shop;
    shop.insert(shop.job("j1"));
    auto none = shop.rip->get_rip_info("j1");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(shop.rip->get_rip_info("nope").error().message(), "Not found: job 'nope'");

    auto ripped = shop.rip->rip_job("j1");
    ASSERT_TRUE(ripped);
    auto current = shop.rip->get_rip_info("j1");
    ASSERT_TRUE(current && *current);
    EXPECT_EQ(**current, *ripped);

    shop.set("UPDATE jobs SET placement_json = ?1 WHERE id = 'j1'",
             {*db::placement_to_json(models::Placement{25, 30, 40, 30, 0, false})});
    auto stale = shop.rip->get_rip_info("j1");
    ASSERT_TRUE(stale && *stale);
    EXPECT_TRUE((*stale)->stale);
    EXPECT_EQ((*stale)->settings_hash, ripped->settings_hash) << "the old result, marked stale";
    ASSERT_TRUE(shop.rip->rip_job("j1"));
    EXPECT_FALSE((**shop.rip->get_rip_info("j1")).stale);

    models::PlatenData platen;
    platen.id = "platen-gone";
    platen.name = "Gone";
    platen.width_mm = platen.height_mm = 300;
    ASSERT_TRUE(db::insert_platen_row(shop.ctx->db, platen));
    shop.set("UPDATE jobs SET platen_id = 'platen-gone' WHERE id = 'j1'", {});
    shop.set("PRAGMA foreign_keys = OFF", {});
    shop.set("DELETE FROM platens WHERE id = 'platen-gone'", {});
    EXPECT_EQ(shop.rip->get_rip_info("j1").error().message(), "Not found: platen 'platen-gone'");
}

TEST(RipPreview, RipsAt180DpiIntoTheCacheAndWritesNoRow) {
    Shop shop;
    RipPreviewRequest req{
        shop.artwork.id, "platen-a4", "zuzur-a3-l1800", {20, 30, 40, 30, 0, false}, shop.job("x").settings};
    auto first = shop.rip->rip_preview(req);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->dpi, preview_dpi);
    EXPECT_EQ(first->width_px, 283u) << "40 mm at 180 dpi";
    auto again = shop.rip->rip_preview(req);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ripped_at, first->ripped_at) << "answered from the cache";
    auto conn = shop.ctx->db.lock();
    auto stmt = conn->prepare("SELECT COUNT(*) FROM job_rasters");
    ASSERT_TRUE(stmt && *stmt->step());
    EXPECT_EQ(stmt->row().int64(0), 0);
}

}  // namespace
}  // namespace quorvex::rip
