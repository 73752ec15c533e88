#pragma once
// A shop for the native-print suites: quorvex-web on a fresh data folder with one imported
// picture, the fixture's 283 × 142 Draft payload in a cache folder, and job rows with or without
// a raster written straight into its database.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "db/connection.h"
#include "db/job_writes.h"
#include "db/rip_context.h"
#include "db/rip_rows.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::testing {

// A shop with one imported picture and jobs in several states of their raster.
struct RippedShop {
    TempDir data;
    std::unique_ptr<WebProcess> web;
    std::unique_ptr<Guarded<db::Connection>> db;
    std::string artwork_id;

    RippedShop() {
        web = std::make_unique<WebProcess>(QUORVEX_WEB_BIN, data.path());
        EXPECT_TRUE(web->started());
        artwork_id =
            web->ok("import_artwork",
                    R"({"path":)" + json::write(json::Value(fixture_path("pictures/owl.jpg").string())) +
                        "}")["id"]
                .get<std::string>();
        auto conn = db::Connection::open(data / "com.quorvex.redozuvizera" / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        db = std::make_unique<Guarded<db::Connection>>(std::move(*conn));
        std::filesystem::create_directories(data / "cache");
        std::filesystem::copy_file(fixture_path("escp2/ripped-draft-job.vrax"),
                                   data / "cache" / "payload.vrax");
    }

    // Inserts the job; with `raster`, also its raster row (the settings hash made fresh unless
    // `hash` is given).
    void add_job(const std::string& id, const std::string& name, std::optional<models::RipResult> raster,
                 std::optional<std::string> hash = std::nullopt,
                 models::InkOrder order = models::InkOrder::WhiteThenColor) {
        models::JobData job;
        job.id = id;
        job.name = name;
        job.artwork_id = artwork_id;
        job.platen_id = "platen-a4";
        job.printer_profile_id = "zuzur-a3-l1800";
        job.placement = {12.5, 0, 20, 10, 0, false};
        job.settings.quality = models::PrintQuality::Draft;
        job.settings.ink_order = order;
        job.created_at = job.updated_at = "2026-01-01T00:00:00+00:00";
        ASSERT_TRUE(db::insert_job_row(*db, job));
        if (!raster) return;
        auto fresh = db::load_rip_job_context(*db, job);
        ASSERT_TRUE(fresh) << fresh.error().message();
        raster->settings_hash = hash.value_or(*fresh);
        ASSERT_TRUE(db::upsert_job_raster(*db, id, *raster));
    }

    models::RipResult draft_raster() const {
        models::RipResult r;
        r.width_px = 283;
        r.height_px = 142;
        r.dpi = 360;
        r.origin_x_mm = 12.5;
        r.channels = {models::InkRole::Cyan,  models::InkRole::Magenta, models::InkRole::Yellow,
                      models::InkRole::Black, models::InkRole::White,   models::InkRole::White2};
        r.payload_path = (data / "cache" / "payload.vrax").string();
        r.ripped_at = "2026-01-01T00:00:00+00:00";
        return r;
    }
};

}  // namespace quorvex::testing
