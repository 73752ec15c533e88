#include "shell/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <gtk/gtk.h>

#include "base/log.h"
#include "commands/dispatcher.h"
#include "config/app_config.h"
#include "lib/invoke_key.h"
#include "lib/quit.h"
#include "lib/setup.h"
#include "platform/paths.h"
#include "shell/gtk_shell.h"
#include "state/app.h"

namespace quorvex::shell {
namespace {

constexpr std::size_t config_stack_size = 8u << 20;

struct ConfigJob {
    std::optional<config::AppConfig> config;
    bool panicked = false;
};

void* build_config(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    try {
        auto app_dir = platform::app_data_dir();
        std::optional<std::filesystem::path> home;
        if (const char* h = std::getenv("HOME"); h && *h) home = h;
        job->config = config::build_app_config(app_dir ? *app_dir : std::filesystem::path(), home);
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

// The configuration is made on a thread with a large stack, joined at once.
config::AppConfig make_config() {
    ConfigJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, config_stack_size);
    pthread_t thread;
    if (pthread_create(&thread, &attr, &build_config, &job) != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (job.panicked || !job.config) {
        std::fprintf(stderr, "the generated configuration panicked during creation\n");
        std::exit(101);
    }
    return std::move(*job.config);
}

}  // namespace

void run(const RunOptions& options) {
    log::install_from_environment();
    auto logger = log::get("quorvex");

    const std::string key = lib::mint_invoke_key();

    state::App app;
    commands::Executor executor;
    commands::HandlerTable handlers;
    commands::register_all_handlers(handlers);
    commands::Services services;
    commands::Dispatcher dispatcher(handlers, executor, &services);

    config::AppConfig config = make_config();
    if (options.update_feed) config.updater = *options.update_feed;

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running Quorvex Redozu Vizera: cannot open the display\n");
        std::exit(1);
    }
    g_set_application_name(std::string(config::product_name).c_str());
    g_set_prgname(std::string(config::package_name).c_str());

    GtkShell shell(app, dispatcher, config, key);
    shell.set_loopback_updates(options.update_feed.has_value());
    app.events = &shell;
    app.shell = &shell;
    app.save_dialog = &shell.save_dialog();
    lib::QuitProtocol quit(app);
    shell.build_window();

    auto ok =
        lib::setup_app(app, services, shell, [&quit](std::string_view id) { quit.handle_menu_event(id); });
    if (!ok) {
        std::fprintf(stderr, "error while running Quorvex Redozu Vizera: %s\n", ok.error().message().c_str());
        std::exit(1);
    }
    shell.show();
    const int status = shell.run_loop();
    lib::end_background_work(services);
    logger->debug("event loop ended with status {}", status);
    shell.stop_background();
    const auto program = shell.restart_program();
    // A quit, a closed window and a restart leave the same state behind: no command is taken any
    // more, machines that may be moving are stopped the safe way, the running commands end, and
    // the database is closed whole; its lock stays held until the process ends or execs.
    const auto closed_db = lib::close_for_exit(dispatcher, services, lib::exit_drain_limit,
                                               program.empty() ? "quit" : "restart");
    std::fflush(nullptr);
    if (!program.empty()) {
        // The same environment, no arguments: the program as it was started.
        const std::string path = program.string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        std::fprintf(stderr, "restart failed: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
        std::_Exit(1);
    }
    // Worker threads may still hold calls; end here without running static destructors under them.
    std::_Exit(status);
}

}  // namespace quorvex::shell
