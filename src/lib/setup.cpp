#include "lib/setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "ai/key_store.h"
#include "ai/service.h"
#include "artwork/service.h"
#include "artwork/store.h"
#include "base/log.h"
#include "base/utf8.h"
#include "catalog/refresh.h"
#include "catalog/service.h"
#include "config/app_config.h"
#include "config/local_ai_settings.gen.h"
#include "craft/service.h"
#include "db/connection.h"
#include "db/handoff_repo.h"
#include "db/lookups.h"
#include "db/open.h"
#include "db/raster_hashes.h"
#include "db/settings.h"
#include "discovery/cups.h"
#include "discovery/diagnostics.h"
#include "discovery/serial_ports.h"
#include "discovery/service.h"
#include "driver_print/page_job.h"
#include "driver_print/service.h"
#include "gt3/service.h"
#include "handoff/service.h"
#include "inspection/service.h"
#include "jobs/service.h"
#include "lib/startup_steps.h"
#include "machine/service.h"
#include "model/service.h"
#include "native_print/service.h"
#include "netprinter/service.h"
#include "platform/data_layout.h"
#include "platform/paths.h"
#include "print_control/service.h"
#include "printer3d/service.h"
#include "projects/service.h"
#include "rip/service.h"
#include "shop/service.h"
#include "state/app_ctx.h"
#include "state/panic.h"
#include "system_print/queue_mode.h"
#include "system_print/service.h"
#include "usb_probe/service.h"

namespace quorvex::lib {
namespace fs = std::filesystem;

std::string database_error_text(std::string_view error, const fs::path& data_dir) {
    return fmt::format("{}\n\nYour designs and settings are in:\n{}\n\nQuorvex will now quit.", error,
                       data_dir.string());
}

namespace {

// The data directory (the earlier product's folder while it holds the only database), created
// when missing.
Result<fs::path> prepare_data_dir(ShellHost& host) {
    auto app_dir = host.app_data_dir();
    if (!app_dir) return fail(app_dir.error());
    const fs::path dir = db::resolve_data_dir(*app_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec));
    return dir;
}

// The database, opened, configured and migrated, owned by the new program-wide context. When it
// cannot be opened the windows go, the dialog says why, and the application ends with status 1
// once it is closed: none is returned and nothing else may run.
std::shared_ptr<state::AppCtx> open_context(state::App& app, ShellHost& host, const fs::path& dir,
                                            const printer::UsbLinkOpeners& openers) {
    auto conn = db::open_database(db::choose_database_file(dir));
    if (!conn) {
        const std::string error = conn.error().message();
        log::get("quorvex")->error("failed to open database: {}", error);
        host.hide_windows();
        state::App* handle = &app;
        host.show_error_dialog(std::string(database_error_title), database_error_text(error, dir), [handle] {
            if (handle->shell) {
                handle->shell->request_exit(1);
            } else {
                std::exit(1);
            }
        });
        return nullptr;
    }
    return std::make_shared<state::AppCtx>(dir, std::move(*conn),
                                           printer::usb_program_adapters(openers.board, openers.garment));
}

// What the previous run left behind: jobs it interrupted, stale caches and pictures, and the
// files and folders of work a crash cut short.
void recover_and_clean(state::AppCtx& ctx, const platform::DataLayout& layout) {
    // Jobs that a restart interrupted cannot be resumed.
    recover_interrupted_jobs(ctx.db, ctx.job_actions);

    // RIP cache folders that no stored raster names. Staging folders of runs a crash
    // interrupted go even when the rasters cannot be listed.
    if (auto hashes = db::list_raster_settings_hashes(ctx.db)) {
        clean_rip_cache(layout, *hashes);
    } else {
        remove_rip_staging_folders(layout);
    }

    // Artwork folders that an import interrupted by a crash left without their row.
    artwork::sweep_artwork_store(layout.artwork_store(), *ctx.db.lock(), artwork::sweep_min_age);

    // White-mask and texture pictures that no job, preset or print-history snapshot uses.
    collect_startup_images(ctx.db, layout);

    // The AI work folder does not survive a restart.
    remove_ai_work(layout);

    // Page files a crash left behind; CUPS keeps its own copies of what it was given.
    driver_print::clear_page_folder(layout.page_work());

    // Temporary files and working folders of writes a crash cut short.
    std::vector<fs::path> handoff_folders;
    if (auto folders = db::list_handoff_folder_rows(ctx.db)) {
        for (const auto& folder : *folders) handoff_folders.emplace_back(folder.path);
    }
    std::error_code temp_ec;
    const fs::path temp_dir = fs::temp_directory_path(temp_ec);
    remove_crash_leftovers(layout, handoff_folders, temp_ec ? fs::path() : temp_dir, leftover_min_age);
}

// Every subsystem service, each given what it uses of the context; `services` keeps the context
// alive for them.
void build_services(state::App& app, commands::Services& services, const std::shared_ptr<state::AppCtx>& ctx,
                    const platform::DataLayout& layout, const printer::UsbLinkOpeners& openers,
                    ai::AiSettings ai_settings, const fs::path& device_root) {
    state::AppCtx& c = *ctx;
    services.settings = std::make_shared<db::SettingsStore>(c.db);
    services.artwork = std::make_shared<artwork::ArtworkService>(c.db, layout, c.activity_log);
    services.shop = std::make_shared<shop::ShopService>(c.db, layout);
    // The maintenance log's photos are the shop records' too: one service, so one set of per-entry locks.
    services.maintenance = services.shop;
    services.rip = std::make_shared<rip::RipService>(c.db, c.job_actions, layout, c.activity_log);
    services.system_print = std::make_shared<system_print::SystemPrintService>(
        discovery::cups_settings_from_environment(), layout);
    services.driver_print = std::make_shared<driver_print::DriverPrintService>(
        c.db, layout, driver_print::SendReports{c.transport_log, c.printers, c.activity_log},
        discovery::cups_settings_from_environment());
    services.jobs =
        std::make_shared<jobs::JobsService>(c.db, c.job_actions, c.printers, c.transport_log, c.activity_log);
    services.printers = std::make_shared<print_control::PrinterService>(
        c.db, c.job_actions, c.printers, c.transport_log, c.activity_log,
        discovery::cups_settings_from_environment(), layout);
    services.craft = std::make_shared<craft::CraftService>(c.db);
    services.handoff =
        std::make_shared<handoff::HandoffService>(c.db, layout, handoff::AppSearch::from_environment());
    services.native_print = std::make_shared<native_print::NativePrintService>(
        c.db, c.transport_log, c.printers, c.activity_log, layout,
        discovery::cups_settings_from_environment());
    services.gt3 = std::make_shared<gt3::Gt3Service>(c.transport_log, c.printers, layout);
    services.network = std::make_shared<netprinter::NetworkPrinterService>();
    services.models3d = std::make_shared<model::ModelService>(c.transport_log, c.printers, layout);
    services.usb_probe = std::make_shared<usb_probe::UsbProbeService>(c.db, c.activity_log, c.transport_log,
                                                                      c.printers, openers);
    services.machines = std::make_shared<machine::MachineService>(
        c.db, c.transport_log, c.activity_log, nullptr,
        discovery::DeviceRoots{.dev = device_root, .sys = discovery::sysfs_root_from_environment()});
    services.discovery = std::make_shared<discovery::DiscoveryService>(
        c.db, c.activity_log, discovery::cups_settings_from_environment(),
        [settings = discovery::cups_settings_from_environment(), layout](const std::string& queue,
                                                                         const std::string& serial) {
            auto note = system_print::inspect_queue_white_ink(settings, layout, queue, serial);
            return discovery::QueueModel{std::move(note.summary), note.model_unknown};
        });
    services.diagnostics = std::make_shared<discovery::DiagnosticsService>(c.db, c.activity_log, c.printers);
    services.inspection = std::make_shared<inspection::InspectionService>(
        c.db, c.transport_log, c.printers, c.activity_log, services.rip,
        discovery::inspection_sources_from_environment());
    services.printer3d = std::make_shared<printer3d::Printer3dService>(layout);
    services.projects =
        std::make_shared<projects::ProjectsService>(c.db, layout, c.activity_log, services.artwork);
    services.ai = std::make_shared<ai::AiService>(layout, c.activity_log, app,
                                                  ai::make_desktop_key_store(layout.openai_key_file()),
                                                  std::move(ai_settings));
    services.ctx = ctx;
}

}  // namespace

ai::AiSettings ShellHost::ai_settings() {
    ai::AiSettings settings;
    settings.openai = {std::string(config::openai_api_base), {}};
    settings.uv_installer = {QUORVEX_UV_INSTALLER_URL_SETTING, QUORVEX_UV_INSTALLER_SHA256_SETTING};
    if (const char* root = std::getenv("QUORVEX_PROC_ROOT"); root && *root) settings.proc_root = root;
    return settings;
}

Status setup_app(state::App& app, commands::Services& services, ShellHost& host,
                 std::function<void(std::string_view)> on_menu_choice,
                 const printer::UsbLinkOpeners& openers) {
    if (auto ok = host.install_menu(application_menu(), std::move(on_menu_choice)); !ok) return ok;

    auto dir = prepare_data_dir(host);
    if (!dir) return fail(dir.error());
    const platform::DataLayout layout(*dir);

    auto ctx = open_context(app, host, *dir, openers);
    if (!ctx) return {};  // the dialog ends the application: no services, no panic hook, no clean-up

    // Before the services exist, so that no command sees what is being recovered.
    recover_and_clean(*ctx, layout);

    build_services(app, services, ctx, layout, openers, host.ai_settings(), host.device_root());
    app.activity_log.store(&ctx->activity_log);

    state::install_panic_hook(app, layout);
    // After the panic hook, so that a built-in catalogue that does not read (a build defect) is
    // recorded in the panic log too.
    const fs::path saved_catalog = layout.profile_catalog();
    const std::optional<std::string> key = host.update_signing_key();
    services.catalog = std::make_shared<catalog::CatalogService>(
        catalog::load_profile_catalog(saved_catalog, key), layout,
        catalog::IdentificationSources{discovery::cups_settings_from_environment(), services.network,
                                       services.machines, services.printer3d, &ctx->transport_log},
        catalog::CompatibilitySources{ctx->db, ctx->printers, ctx->activity_log});
    // The run's one update check. The thread shares the service, so what it writes to outlives
    // it; it is never joined, and quitting does not wait for a download: `end_background_work`
    // ends its curl.
    std::thread([service = services.catalog, saved_catalog, key, update_host = host.update_host()] {
        catalog::refresh_catalog(service->state(), saved_catalog, key, update_host,
                                 [&stopper = service->download_stopper()](const std::string& url) {
                                     return catalog::fetch_with_curl(url, &stopper);
                                 });
    }).detach();
    return {};
}

namespace {

// quorvex-web has neither a menu nor windows; a start-up failure is told on standard error.
class HeadlessHost : public ShellHost {
public:
    Status install_menu(const std::vector<Submenu>&, std::function<void(std::string_view)>) override {
        return {};
    }
    Result<fs::path> app_data_dir() override { return platform::app_data_dir(); }
    void hide_windows() override {}
    void show_error_dialog(std::string title, std::string text, std::function<void()> closed) override {
        std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
        closed();
    }
    // This shell carries no update settings of its own. Under the test hooks a test may stand in
    // for the build's key and update host, to run the catalogue update against its own server.
    std::optional<std::string> update_signing_key() override {
        const char* key = test_hooks() ? std::getenv("QUORVEX_TEST_UPDATE_PUBKEY") : nullptr;
        if (!key || trim_unicode_whitespace(key).empty()) return std::nullopt;
        return std::string(trim_unicode_whitespace(key));
    }
    std::string update_host() override {
        const char* host = test_hooks() ? std::getenv("QUORVEX_TEST_UPDATE_HOST") : nullptr;
        return host ? host : "";
    }
    // Under the test hooks a test may send the OpenAI engine to its own HTTPS server (an https
    // address ending in "/v1"), with curl trusting the test's certificate authority, and have the
    // set-up fetch its own uv installer (an https address) with that file's digest.
    ai::AiSettings ai_settings() override {
        ai::AiSettings settings = ShellHost::ai_settings();
        if (!test_hooks()) return settings;
        const char* base = std::getenv("QUORVEX_TEST_OPENAI_BASE");
        if (base && std::string_view(base).starts_with("https://") && std::string_view(base).ends_with("/v1"))
            settings.openai.base = base;
        if (const char* bundle = std::getenv("CURL_CA_BUNDLE"))
            settings.openai.curl_env.emplace_back("CURL_CA_BUNDLE", bundle);
        const char* url = std::getenv("QUORVEX_TEST_UV_INSTALLER_URL");
        if (url && std::string_view(url).starts_with("https://")) {
            const char* digest = std::getenv("QUORVEX_TEST_UV_INSTALLER_SHA256");
            settings.uv_installer = {url, digest ? digest : ""};
        }
        return settings;
    }
    // Under the test hooks a test may list serial ports from a /dev of its own, whose nodes lead
    // to the pseudo-terminals it made.
    fs::path device_root() override {
        const char* dev = test_hooks() ? std::getenv("QUORVEX_TEST_DEV_ROOT") : nullptr;
        return dev && *dev ? fs::path(dev) : fs::path("/dev");
    }

    static bool test_hooks() {
        const char* hooks = std::getenv("QUORVEX_WEB_TEST_HOOKS");
        return hooks && std::string_view(hooks) == "1";
    }
};

}  // namespace

namespace {

// Under the test hooks, QUORVEX_TEST_TILE_HOLD="<n>:<fifo>" holds a tile set for good once its n-th
// tile artwork is stored, after writing one line to the named pipe (opened when the test reads
// it), so that a test can kill the process at exactly that point.
void install_tile_hold(projects::ProjectsService& projects) {
    const char* hold = std::getenv("QUORVEX_TEST_TILE_HOLD");
    if (!hold) return;
    const std::string_view spec(hold);
    const auto colon = spec.find(':');
    if (colon == std::string_view::npos) return;
    std::size_t count = 0;
    for (const char c : spec.substr(0, colon)) {
        if (c < '0' || c > '9') return;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    projects.set_tile_stored_hook([count, fifo = std::string(spec.substr(colon + 1))](std::size_t stored) {
        if (stored != count) return;
        if (FILE* out = std::fopen(fifo.c_str(), "w")) {
            std::fprintf(out, "%zu\n", stored);
            std::fclose(out);
        }
        for (;;) ::pause();
    });
}

}  // namespace

Status setup_app(state::App& app, commands::Services& services, const printer::UsbLinkOpeners& openers) {
    HeadlessHost host;
    auto done = setup_app(app, services, host, {}, openers);
    if (done && services.projects && HeadlessHost::test_hooks()) install_tile_hold(*services.projects);
    return done;
}

void end_background_work(commands::Services& services) {
    if (services.catalog) services.catalog->stop_refresh();
}

std::optional<Guarded<db::Connection>::Locked> close_for_exit(commands::Dispatcher& dispatcher,
                                                              commands::Services& services,
                                                              std::chrono::milliseconds limit,
                                                              std::string_view why) {
    auto logger = log::get("quorvex");
    dispatcher.stop_taking_calls();
    end_background_work(services);
    if (services.ai) services.ai->cancel();
    // The machines first, before any wait: a machine that runs on is the one thing here that can
    // do harm while the program waits.
    if (services.machines) {
        for (const std::string& id : services.machines->stop_for_exit())
            logger->warn("{}: machine '{}' may have been moving: feed hold and soft reset sent", why, id);
    }
    if (services.printer3d) {
        if (const std::string sent = services.printer3d->control().stop_for_exit(); !sent.empty())
            logger->warn("{}: a supervised 3D print was running: {}", why, sent);
    }
    const bool idle = dispatcher.wait_until_idle(limit);
    if (!idle) {
        logger->warn("{}: {} command(s) still running after {} s; the database is closed under them", why,
                     dispatcher.running_calls(),
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    } else if (services.machines) {
        // A command still running may hold a machine's entry: only once none runs are they closed.
        services.machines->close_links_for_exit();
    }
    if (!services.ctx) return std::nullopt;
    auto db = services.ctx->db.lock();
    if (auto closed = db->checkpoint_and_close(); !closed) {
        logger->error("{}: the database was not checkpointed and closed cleanly: {}", why,
                      closed.error().message());
    } else {
        logger->info("{}: commands ended, database checkpointed and closed", why);
    }
    return db;
}

}  // namespace quorvex::lib
