#pragma once
// The shell's plugins as the page reaches them ("plugin:<area>|<operation>"): native dialogs,
// process control, the updater, and the few window, web view, event and application operations
// the permission table grants. The permission check has been made before a call gets here.
#include <gtk/gtk.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "commands/call.h"
#include "commands/plugins.gen.h"
#include "commands/reply.h"
#include "lib/menu.h"
#include "updater/updater.h"

namespace quorvex::shell {

class GtkShell;

class Plugins {
public:
    using ReplyFn = std::function<void(commands::Reply)>;
    explicit Plugins(GtkShell& shell);
    ~Plugins();

    // Stops the updater's transfers and waits for its threads: the shell must outlive them.
    void stop();
    // The program a restart runs: the running program's path as it was at start-up, which an
    // installed update has replaced since.
    const std::filesystem::path& program() const { return program_; }

    // Runs the operation `call` names, its arguments read as the dispatcher reads a command's;
    // on the main thread, the reply may come later, from any thread.
    void call(const commands::Call& call, ReplyFn reply);

    // A widget for one of the platform's standard menu items (about, edit, window).
    GtkWidget* standard_menu_item(lib::StandardItem which);

private:
    // The operations, one each, called by the generated table once their arguments are read.
    friend struct commands::PluginTable<Plugins>;
    void dialog_message(commands::PluginDialogMessageArgs args, ReplyFn reply);
    void dialog_open(commands::PluginDialogOpenArgs args, ReplyFn reply);
    void dialog_save(commands::PluginDialogSaveArgs args, ReplyFn reply);
    void process_restart(commands::PluginProcessRestartArgs args, ReplyFn reply);
    void updater_check(commands::PluginUpdaterCheckArgs args, ReplyFn reply);
    void updater_download(commands::PluginUpdaterDownloadArgs args, ReplyFn reply);
    void updater_install(commands::PluginUpdaterInstallArgs args, ReplyFn reply);
    void updater_download_and_install(commands::PluginUpdaterDownloadAndInstallArgs args, ReplyFn reply);
    void window_set_title(commands::PluginWindowSetTitleArgs args, ReplyFn reply);
    void window_destroy(commands::PluginWindowDestroyArgs args, ReplyFn reply);
    void window_title(commands::PluginWindowTitleArgs args, ReplyFn reply);
    void webview_set_webview_zoom(commands::PluginWebviewSetWebviewZoomArgs args, ReplyFn reply);
    void event_listen(commands::PluginEventListenArgs args, ReplyFn reply);
    void event_unlisten(commands::PluginEventUnlistenArgs args, ReplyFn reply);
    void app_name(commands::PluginAppNameArgs args, ReplyFn reply);
    void app_version(commands::PluginAppVersionArgs args, ReplyFn reply);
    void app_identifier(commands::PluginAppIdentifierArgs args, ReplyFn reply);
    void app_shell_version(commands::PluginAppShellVersionArgs args, ReplyFn reply);
    void app_supports_multiple_windows(commands::PluginAppSupportsMultipleWindowsArgs args, ReplyFn reply);

    // Open and save take the same arguments.
    template <typename Args>
    void dialog_file(Args args, bool save, ReplyFn reply);
    // "check", "download", "install" or "download_and_install", off the main thread.
    void updater_call(const std::string& op, ReplyFn reply);

    GtkShell& shell_;
    const std::filesystem::path program_;
    std::atomic<bool> stopping_{false};
    std::mutex threads_mutex_;
    std::vector<std::thread> threads_;
    std::mutex update_mutex_;
    std::optional<updater::UpdateInfo> update_;
    std::optional<std::string> package_;  // the verified download
};

}  // namespace quorvex::shell
