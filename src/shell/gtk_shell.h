#pragma once
// The `shell` module, file by file (its tier and uses are in src/README.md): `quorvex`, the GTK 3 + WebKitGTK
// desktop shell, with its own operations (`plugins`: one member per operation of the manifest's `@plugins`
// list, reached through the generated table) and the save dialog workers wait on (`save_dialog`: the request
// taken to the main thread, GTK's native chooser, what its answer becomes); built as the library
// `quorvex_desktop`, which the test build `quorvex-testbed` (`tests/testbed`) runs with its updater pointed
// at a local signed feed (`run`'s `RunOptions`).
//
// The desktop shell: one GTK window with the native menu bar above a WebKit web view that shows
// the embedded front end from the "quorvex" URI scheme. It bridges the page's calls to the
// dispatcher (script message handler "quorvex") and its replies and events back into the page.
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_handler.h"
#include "base/json.h"
#include "commands/dispatcher.h"
#include "config/app_config.h"
#include "lib/setup.h"
#include "shell/save_dialog.h"
#include "state/app.h"

namespace quorvex::shell {

inline constexpr std::string_view app_scheme = "quorvex";
inline constexpr std::string_view asset_scheme = "asset";

class Plugins;

class GtkShell : public lib::ShellHost, public state::EventSink, public state::ShellControl {
public:
    GtkShell(state::App& app, commands::Dispatcher& dispatcher, const config::AppConfig& config,
             std::string invoke_key);
    ~GtkShell() override;

    // Creates the window and its web view without showing them.
    void build_window();
    // Shows the window and loads the front end, unless the start-up step hid it.
    void show();
    // Runs the event loop; the exit status requested.
    int run_loop();

    // lib::ShellHost
    Status install_menu(const std::vector<lib::Submenu>& menus,
                        std::function<void(std::string_view)> on_choice) override;
    Result<std::filesystem::path> app_data_dir() override;
    void hide_windows() override;
    void show_error_dialog(std::string title, std::string text, std::function<void()> closed) override;
    // The updater's key and the host of its first endpoint, from the build's configuration.
    std::optional<std::string> update_signing_key() override;
    std::string update_host() override;
    // state::EventSink, from any thread
    bool emit(std::string_view event, std::string json_payload) override;
    // state::ShellControl, from any thread
    void request_exit(int status) override;
    // Ends the event loop as request_exit does, and has the caller of run_loop run `program`.
    void request_restart(std::filesystem::path program);
    // The program to run once the loop has ended; empty unless a restart was asked for.
    std::filesystem::path restart_program() const;
    // Stops the shell's background work (the updater's transfers) and waits for it.
    void stop_background();

    // Answers call `id` in the page; from any thread. `internal` calls belong to the shell's own
    // injected scripts and are answered through their own hook.
    void reply(double id, bool internal, const commands::Reply& reply);
    // Runs `work` on the main thread.
    static void on_main(std::function<void()> work);

    // The native save dialog that workers ask through the application handle.
    state::SaveDialog& save_dialog() { return save_dialog_; }

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const config::AppConfig& config() const { return config_; }
    void set_close_listener(bool on) { close_listener_ = on; }
    // Whether the updater may fetch over plain HTTP from 127.0.0.1 (a test build's local feed).
    void set_loopback_updates(bool on) { loopback_updates_ = on; }
    bool loopback_updates() const { return loopback_updates_; }
    bool page_is_local() const;

private:
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer self);
    void handle_message(JSCValue* message);
    void evaluate(std::string script);

    state::App& app_;
    commands::Dispatcher& dispatcher_;
    const config::AppConfig& config_;
    std::string key_;
    assets::AssetTable assets_;
    assets::ServeContext serve_context_;
    std::unique_ptr<Plugins> plugins_;
    DesktopSaveDialog save_dialog_;
    GtkWindow* window_ = nullptr;
    GtkWidget* box_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkAccelGroup* accel_ = nullptr;
    std::function<void(std::string_view)> on_menu_choice_;
    bool hidden_ = false;
    // The operator's answer to "use the camera?", asked once and kept until the program ends.
    enum class CameraAnswer { NOT_ASKED, ASKING, ALLOWED, REFUSED };
    CameraAnswer camera_answer_ = CameraAnswer::NOT_ASKED;
    std::vector<WebKitPermissionRequest*> camera_waiting_;
    std::atomic<bool> page_alive_{false};
    std::atomic<bool> close_listener_{false};
    std::atomic<int> exit_status_{0};
    bool loopback_updates_ = false;
    mutable std::mutex restart_mutex_;
    std::filesystem::path restart_program_;
};

}  // namespace quorvex::shell
