#include "lib/setup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "artwork/store.h"
#include "base/json.h"
#include "base/log.h"
#include "db/connection.h"
#include "db/open.h"
#include "db/handoff_repo.h"
#include "db/lookups.h"
#include "db/raster_hashes.h"
#include "jobs/printer_service.h"
#include "jobs/service.h"
#include "db/settings.h"
#include "discovery/cups.h"
#include "lib/startup_steps.h"
#include "platform/paths.h"
#include "state/app_ctx.h"
#include "state/panic.h"
#include "print_page/page_job.h"
#include "print_page/service.h"
#include "system_print/service.h"

namespace quorvex::lib {
namespace fs = std::filesystem;

std::string database_error_text(std::string_view error, const fs::path& data_dir) {
    return fmt::format("{}\n\nYour designs and settings are in:\n{}\n\nQuorvex will now quit.", error, data_dir.string());
}

Status setup_app(state::App& app, commands::Services& services, ShellHost& host, const config::AppConfig& config,
                 std::function<void(std::string_view)> on_menu_choice) {
    auto logger = log::get("quorvex");

    // 1. Native menu and its listener.
    if (auto ok = host.install_menu(application_menu(), std::move(on_menu_choice)); !ok) return ok;

    // 2. Data directory (the earlier product's folder while it holds the only database).
    auto app_dir = host.app_data_dir();
    if (!app_dir) return fail(app_dir.error());
    const fs::path dir = db::resolve_data_dir(*app_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec));

    // 3, 4. Database file, opened, configured and migrated.
    auto conn = db::open_database(db::choose_database_file(dir));
    if (!conn) {
        const std::string error = conn.error().message();
        logger->error("failed to open database: {}", error);
        host.hide_windows();
        state::App* handle = &app;
        host.show_error_dialog(std::string(database_error_title), database_error_text(error, dir), [handle] {
            if (handle->shell) {
                handle->shell->request_exit(1);
            } else {
                std::exit(1);
            }
        });
        return {};  // nothing below runs: no managed state, no panic hook, no clean-up
    }

    // The application context owns the connection from here on; it is registered below, once
    // the start-up work on the database is done.
    auto ctx = std::make_shared<state::AppCtx>(dir, std::move(*conn));

    // 5. Jobs that a restart interrupted cannot be resumed.
    recover_interrupted_jobs(ctx->db, ctx->job_actions);

    // 6. RIP cache folders that no stored raster names. Staging folders of runs a crash
    //    interrupted go even when the rasters cannot be listed.
    if (auto hashes = db::list_raster_settings_hashes(ctx->db)) {
        clean_rip_cache(dir, *hashes);
    } else {
        remove_rip_staging_folders(dir);
    }

    // Artwork folders that an import interrupted by a crash left without their row.
    artwork::sweep_artwork_store(dir / "artwork", *ctx->db.lock(), artwork::sweep_min_age);

    // 7. Brush-mask and texture pictures that no job, preset or print-history snapshot uses.
    collect_startup_images(ctx->db, dir);

    // 8. The AI work folder does not survive a restart.
    remove_ai_work(dir);

    // Page files a crash left behind; CUPS keeps its own copies of what it was given.
    print_page::clear_page_folder(dir / "system-print");

    // Temporary files and working folders of writes a crash cut short.
    {
        std::vector<fs::path> handoff_folders;
        if (auto folders = db::list_handoff_folder_rows(ctx->db)) {
            for (const auto& folder : *folders) handoff_folders.emplace_back(folder.path);
        }
        std::error_code temp_ec;
        const fs::path temp_dir = fs::temp_directory_path(temp_ec);
        remove_crash_leftovers(dir, handoff_folders, temp_ec ? fs::path() : temp_dir, leftover_min_age);
    }

    // 9, 10. The printer-adapter manager lives in AppCtx (nothing connected); the machine
    //    registry is wired with the machine module.

    // 11. The application context, and the subsystem services built on it.
    services.settings = std::make_shared<db::SettingsStore>(ctx->db);
    services.artwork = std::make_shared<artwork::ArtworkService>(*ctx);
    services.shop = std::make_shared<shop::ShopService>(ctx->db, dir);
    services.rip = std::make_shared<rip::RipService>(*ctx);
    services.system_print =
        std::make_shared<system_print::SystemPrintService>(discovery::cups_settings_from_environment(), dir);
    services.print_page =
        std::make_shared<print_page::PrintPageService>(*ctx, discovery::cups_settings_from_environment());
    services.jobs = std::make_shared<jobs::JobsService>(*ctx);
    services.printers = std::make_shared<jobs::PrinterService>(*ctx);
    services.handoff = std::make_shared<handoff::HandoffService>(ctx->db, dir);
    services.native_print = std::make_shared<native_print::NativePrintService>(*ctx);
    services.gt3 = std::make_shared<gt3::Gt3Service>(*ctx);
    services.network = std::make_shared<netprinter::NetworkPrinterService>();
    services.ctx = ctx;
    app.activity_log.store(&ctx->activity_log);

    // 12. Panic hook.
    state::install_panic_hook(app, dir);

    // 13. Printer3dLink, then Printer3dControl: registered with the 3D-printer module.

    // 14-17. Updater key for the device-profile catalogue; the catalogue load, its CatalogState
    //    and the one-shot refresh thread are wired with the catalogue module.
    [[maybe_unused]] const std::optional<std::string> catalog_key = config::updater_public_key(config.updater);

    return {};
}

namespace {

// quorvex-web has neither a menu nor windows; a start-up failure is told on standard error.
class HeadlessHost : public ShellHost {
public:
    Status install_menu(const std::vector<Submenu>&, std::function<void(std::string_view)>) override { return {}; }
    Result<fs::path> app_data_dir() override { return platform::app_data_dir(); }
    void hide_windows() override {}
    void show_error_dialog(std::string title, std::string text, std::function<void()> closed) override {
        std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
        closed();
    }
};

}  // namespace

std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
    return std::nullopt;
}

Status setup_app(state::App& app, commands::Services& services) {
    HeadlessHost host;
    auto app_dir = platform::app_data_dir();
    const auto config = config::build_app_config(app_dir ? *app_dir : fs::path(), home_dir());
    return setup_app(app, services, host, config, {});
}

}  // namespace quorvex::lib
