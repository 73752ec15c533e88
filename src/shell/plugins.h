#pragma once
// The shell's plugins as the page reaches them ("plugin:<area>|<operation>"): native dialogs,
// process control, the updater, and the few window, web view, event and application operations
// the permission table grants. The permission check has been made before a call gets here.
#include <gtk/gtk.h>

#include <mutex>
#include <optional>
#include <string>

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
    explicit Plugins(GtkShell& shell) : shell_(shell) {}

    // Runs the operation `call` names, its arguments read as the dispatcher reads a command's;
    // on the main thread, the reply may come later, from any thread.
    void call(const commands::Call& call, ReplyFn reply);

    // A widget for one of the platform's standard menu items (about, edit, window).
    GtkWidget* standard_menu_item(lib::StandardItem which);

private:
    void dialog_message(commands::PluginDialogMessageArgs args, ReplyFn reply);
    // Open and save take the same arguments.
    template <typename Args>
    void dialog_file(Args args, bool save, ReplyFn reply);
    void updater_call(const std::string& op, ReplyFn reply);

    GtkShell& shell_;
    std::mutex update_mutex_;
    std::optional<updater::UpdateInfo> update_;
    std::optional<std::string> package_;  // the verified download
};

}  // namespace quorvex::shell
