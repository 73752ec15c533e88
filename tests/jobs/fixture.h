/*
 * Wires the services together in one process on a fresh temporary folder, and gives helpers that
 * take a job from a filled-in payload through creation to a finished RIP. The services share one
 * AppCtx, with its database, printer manager and logs, so what one of them writes the others see.
 * A test calls ready() for a printable job, connect_simulator() before simulator(), and moves now
 * to let time pass. The sql and count helpers go straight to the shared database, to arrange or
 * observe states without a service in between.
 */
#pragma once
// A real shop for the job suites: a SQLite file with the built-in platens and printer profiles,
// one imported picture, the job, printer and RIP services, and a simulated flatbed whose clock the
// test moves by hand.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "db/open.h"
#include "image/composite.h"
#include "jobs/service.h"
#include "platform/data_layout.h"
#include "print_control/service.h"
#include "printer/brother_gt3.h"
#include "printer/manager.h"
#include "printer/simulator.h"
#include "printer/zuzur.h"
#include "rip/service.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::jobs::testing {

// Member order matters: dir comes before everything that keeps files in it, and ctx before the
// services built from its parts, so destruction runs the other way round. The simulator's clock
// holds this object's address, so a Shop has to stay where it was built.
struct Shop {
    quorvex::testing::TempDir dir;
    printer::SimulatorAdapter::Clock::time_point now{std::chrono::hours(1)};
    std::unique_ptr<state::AppCtx> ctx;
    std::unique_ptr<JobsService> jobs;
    std::unique_ptr<print_control::PrinterService> printers;
    std::unique_ptr<rip::RipService> rip;
    models::ArtworkRecord artwork;

    Shop() {
        auto conn = db::open_database(dir / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        std::vector<std::unique_ptr<printer::PrinterAdapter>> adapters;
        // Reads now through this at each call instead of copying it, so a later change to the
        // member reaches the adapter.
        adapters.push_back(std::make_unique<printer::SimulatorAdapter>([this] { return now; }));
        adapters.push_back(std::make_unique<printer::ZuzurAdapter>(printer::zuzur_link_opener()));
        adapters.push_back(std::make_unique<printer::BrotherGt3Adapter>(printer::gt3_link_opener()));
        // Takes over the connection and the adapters; from here on the database is reached through
        // ctx->db.
        ctx = std::make_unique<state::AppCtx>(dir.path(), std::move(*conn), std::move(adapters));
        // The services get the same job_actions and printers objects, so a connection made through
        // one is visible to the others.
        jobs = std::make_unique<JobsService>(ctx->db, ctx->job_actions, ctx->printers, ctx->transport_log,
                                             ctx->activity_log);
        printers = std::make_unique<print_control::PrinterService>(
            ctx->db, ctx->job_actions, ctx->printers, ctx->transport_log, ctx->activity_log,
            discovery::CupsSettings{}, platform::DataLayout(dir.path()));
        rip = std::make_unique<rip::RipService>(ctx->db, ctx->job_actions, platform::DataLayout(dir.path()),
                                                ctx->activity_log);
        // Has to come after ctx is set, because the import inserts a row through ctx->db.
        artwork = import_picture("tee.png");
    }

    // A small opaque picture, imported into the library. The same name gives the same bytes.
    models::ArtworkRecord import_picture(const std::string& name) {
        // 24 * 16 * 4 = 1536 bytes, all equal. The name plays no part in them, so two names give
        // files with the same checksum, which the reprint tests use to re-link artwork.
        image::RgbaRaster art{24, 16, std::vector<std::uint8_t>(24 * 16 * 4, 200)};
        auto png = image::encode_rgba_png(art);
        EXPECT_TRUE(png);
        std::filesystem::create_directories(dir / "in");
        const auto path = dir / "in" / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(png->data(), 1, png->size(), f);
        // Closing flushes the buffered bytes; the import below would otherwise read a short file.
        std::fclose(f);
        auto imported = artwork::import_artwork_from_path(path, dir / "artwork");
        EXPECT_TRUE(imported) << imported.error().message();
        // The import is given no database, so its library row is added here.
        EXPECT_TRUE(db::insert_artwork_row(ctx->db, *imported));
        return *imported;
    }

    // Uses the built-in platen and profile by id and the picture from the constructor, so payloads
    // of one shop differ only in name and quantity.
    models::CreateJobPayload payload(const std::string& name, std::uint32_t quantity = 1) const {
        models::CreateJobPayload p;
        p.name = name;
        p.artwork_id = artwork.id;
        p.platen_id = "platen-a4";
        p.printer_profile_id = "zuzur-a3-l1800";
        p.placement = {20, 30, 40, 30, 0, false};
        p.settings.quality = models::PrintQuality::Draft;
        p.settings.ink_density = 100;
        p.quantity = quantity;
        return p;
    }

    models::JobData create(const std::string& name, std::uint32_t quantity = 1) {
        auto job = jobs->create_job(payload(name, quantity));
        EXPECT_TRUE(job) << job.error().message();
        return *job;
    }

    // Created and RIPped: READY with a current raster.
    models::JobData ready(const std::string& name, std::uint32_t quantity = 1) {
        auto job = create(name, quantity);
        auto ripped = rip->rip_job(job.id);
        EXPECT_TRUE(ripped) << ripped.error().message();
        // Read back from the database, because the copy returned by create() predates the RIP.
        return stored(job.id);
    }

    // A failed lookup fails the test and yields an empty job, so the caller can go on.
    models::JobData stored(const std::string& id) {
        auto job = db::get_job_row(ctx->db, id);
        EXPECT_TRUE(job) << job.error().message();
        return job ? *job : models::JobData{};
    }

    // Values in params fill placeholders such as ?1. A failing statement ends only this helper;
    // the calling test carries on.
    void sql(const std::string& text, const std::vector<db::SqlValue>& params = {}) {
        auto conn = ctx->db.lock();
        auto done = conn->execute(text, params);
        ASSERT_TRUE(done) << done.error().message();
    }

    // Reads the first column of the first row, so the query has to give at least one row, as
    // COUNT(*) does.
    std::int64_t count(const std::string& query) {
        auto conn = ctx->db.lock();
        auto stmt = conn->prepare(query);
        EXPECT_TRUE(stmt && *stmt->step());
        return stmt->row().int64(0);
    }

    void connect_simulator() { ASSERT_TRUE(printers->connect_printer("zuzur-simulator")); }

    // The connected simulator's state (single-threaded tests read it without its lock).
    printer::SimulatorAdapter& simulator() {
        // Needs connect_simulator() first: without a connection, or with another kind of adapter
        // connected, the check below fails.
        auto handle = ctx->printers.connected_adapter();
        EXPECT_TRUE(handle && handle->simulator());
        return *handle->simulator();
    }

    // The settings hash of the job's raster row.
    std::string raster_hash(const std::string& job_id) {
        auto raster = db::get_job_raster_result(ctx->db, job_id);
        // Two things can be missing: the lookup may fail, or succeed without finding a raster for
        // the job.
        EXPECT_TRUE(raster && *raster);
        return (*raster)->settings_hash;
    }
};

}  // namespace quorvex::jobs::testing
