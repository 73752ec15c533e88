#include "shell/plugins.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "commands/plugins.gen.h"
#include "config/app_config.h"
#include "shell/gtk_shell.h"

namespace quorvex::shell {
namespace {

// A text member of a free-form part of the arguments (a filter, custom buttons); a missing or
// non-text member is `fallback`.
std::string member_text(const json::Value& value, const char* key, std::string fallback = {}) {
    if (value.is_object() && value.contains(key) && value[key].is_string())
        return value[key].get<std::string>();
    return fallback;
}

commands::Reply text_reply(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return commands::Reply::json_text(std::move(out));
}

// Filters: [{"name": label, "extensions": ["png", …]}, …]; entries of another shape are skipped.
void add_filters(GtkFileChooser* chooser, const std::optional<json::Value>& filters) {
    if (!filters || !filters->is_array()) return;
    for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, member_text(f, "name", "Files").c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
            for (const auto& ext : f["extensions"]) {
                if (!ext.is_string()) continue;
                // GTK's patterns are case-sensitive; add both forms of each extension.
                std::string lower = ext.get<std::string>(), upper = lower;
                for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
                gtk_file_filter_add_pattern(filter, ("*." + lower).c_str());
                gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
            }
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

}  // namespace

void Plugins::call(const commands::Call& call, ReplyFn reply) {
    commands::PluginTable<Plugins>::dispatch(*this, call, std::move(reply));
}

void Plugins::dialog_open(commands::PluginDialogOpenArgs args, ReplyFn reply) {
    dialog_file(std::move(args), false, std::move(reply));
}

void Plugins::dialog_save(commands::PluginDialogSaveArgs args, ReplyFn reply) {
    dialog_file(std::move(args), true, std::move(reply));
}

Plugins::Plugins(GtkShell& shell) : shell_(shell), program_(updater::running_program()) {}

Plugins::~Plugins() {
    stop();
}

void Plugins::stop() {
    stopping_ = true;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

// The event loop ends as for "exit_app" and the start-up program's path is run in its place
// (run.cpp): background work is not cut off mid-way, and the program an update installed starts.
void Plugins::process_restart(commands::PluginProcessRestartArgs, ReplyFn reply) {
    if (program_.empty()) return reply(commands::Reply::error("the running program's path is not known"));
    reply(commands::Reply::null());
    shell_.request_restart(program_);
}

void Plugins::updater_check(commands::PluginUpdaterCheckArgs, ReplyFn reply) {
    updater_call("check", std::move(reply));
}

void Plugins::updater_download(commands::PluginUpdaterDownloadArgs, ReplyFn reply) {
    updater_call("download", std::move(reply));
}

void Plugins::updater_install(commands::PluginUpdaterInstallArgs, ReplyFn reply) {
    updater_call("install", std::move(reply));
}

void Plugins::updater_download_and_install(commands::PluginUpdaterDownloadAndInstallArgs, ReplyFn reply) {
    updater_call("download_and_install", std::move(reply));
}

void Plugins::window_set_title(commands::PluginWindowSetTitleArgs args, ReplyFn reply) {
    const std::string title = args.value.value_or(args.title.value_or(""));
    if (shell_.window()) gtk_window_set_title(shell_.window(), title.c_str());
    reply(commands::Reply::null());
}

void Plugins::window_destroy(commands::PluginWindowDestroyArgs, ReplyFn reply) {
    reply(commands::Reply::null());
    GtkShell::on_main([this] {
        if (shell_.window()) gtk_widget_destroy(GTK_WIDGET(shell_.window()));
    });
}

void Plugins::window_title(commands::PluginWindowTitleArgs, ReplyFn reply) {
    reply(text_reply(shell_.window() ? gtk_window_get_title(shell_.window()) : ""));
}

void Plugins::webview_set_webview_zoom(commands::PluginWebviewSetWebviewZoomArgs args, ReplyFn reply) {
    if (shell_.view()) webkit_web_view_set_zoom_level(shell_.view(), args.value.value_or(1.0));
    reply(commands::Reply::null());
}

// Events from the back end go to every page listener through window.__quorvexEmit; the shell only
// needs to know whether the page guards the window's close.
void Plugins::event_listen(commands::PluginEventListenArgs args, ReplyFn reply) {
    if (args.event == "close-requested") shell_.set_close_listener(true);
    reply(commands::Reply::null());
}

void Plugins::event_unlisten(commands::PluginEventUnlistenArgs args, ReplyFn reply) {
    if (args.event == "close-requested") shell_.set_close_listener(false);
    reply(commands::Reply::null());
}

void Plugins::app_name(commands::PluginAppNameArgs, ReplyFn reply) {
    reply(text_reply(config::product_name));
}

void Plugins::app_version(commands::PluginAppVersionArgs, ReplyFn reply) {
    reply(text_reply(config::version));
}

void Plugins::app_identifier(commands::PluginAppIdentifierArgs, ReplyFn reply) {
    reply(text_reply(config::bundle_identifier));
}

void Plugins::app_shell_version(commands::PluginAppShellVersionArgs, ReplyFn reply) {
    reply(text_reply(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                 webkit_get_micro_version())));
}

void Plugins::app_supports_multiple_windows(commands::PluginAppSupportsMultipleWindowsArgs, ReplyFn reply) {
    reply(commands::Reply::json_text("false"));
}

void Plugins::dialog_message(commands::PluginDialogMessageArgs args, ReplyFn reply) {
    const std::string kind = args.kind.value_or("info");
    const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                                : kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
    // Buttons: "Ok", "OkCancel", "YesNo", or {"ok": label, "cancel": label}. The answer is the
    // chosen button's name ("Ok", "Cancel", "Yes", "No") or its custom label.
    std::string ok_label = "Ok", cancel_label;
    std::string ok_text = "_OK", cancel_text;
    if (args.buttons) {
        const auto& b = *args.buttons;
        if (b.is_string() && b.get<std::string>() == "OkCancel") {
            cancel_label = "Cancel";
            cancel_text = "_Cancel";
        } else if (b.is_string() && b.get<std::string>() == "YesNo") {
            ok_label = "Yes", ok_text = "_Yes", cancel_label = "No", cancel_text = "_No";
        } else if (b.is_object()) {
            ok_label = ok_text = member_text(b, "ok", "Ok");
            cancel_label = cancel_text = member_text(b, "cancel");
        }
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        shell_.window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", args.message.value_or("").c_str());
    const std::string title = args.title.value_or("");
    gtk_window_set_title(GTK_WINDOW(dialog),
                         title.empty() ? std::string(config::product_name).c_str() : title.c_str());
    if (!cancel_label.empty())
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_text.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_text.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    struct Pending {
        ReplyFn reply;
        std::string ok, cancel;
    };
    auto* pending = new Pending{std::move(reply), ok_label, cancel_label.empty() ? ok_label : cancel_label};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            // Any way of closing other than the first button counts as the second.
            p->reply(text_reply(response == GTK_RESPONSE_OK ? p->ok : p->cancel));
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

template <typename Args>
void Plugins::dialog_file(Args args, bool save, ReplyFn reply) {
    const bool directory = args.directory.value_or(false);
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        args.title.value_or("").c_str(), shell_.window(), action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    const bool multiple = !save && args.multiple.value_or(false);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, args.filters);
    if (const std::string path = args.default_path.value_or(""); !path.empty()) {
        std::filesystem::path p(path);
        if (save) {
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        } else {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        }
    }
    struct Pending {
        ReplyFn reply;
        bool multiple;
    };
    auto* pending = new Pending{std::move(reply), multiple};
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            json::Value result;  // null: dismissed
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                json::Value paths = json::Value::array();
                for (GSList* f = files; f; f = f->next) {
                    paths.push_back(static_cast<const char*>(f->data));
                    g_free(f->data);
                }
                g_slist_free(files);
                if (p->multiple) {
                    result = paths;
                } else if (!paths.empty()) {
                    result = paths[0];
                }
            }
            p->reply(commands::Reply::value(result));
            g_object_unref(d);
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void Plugins::updater_call(const std::string& op, ReplyFn reply) {
    const config::UpdaterConfig settings = shell_.config().updater;
    const bool loopback = shell_.loopback_updates();
    std::lock_guard threads_lock(threads_mutex_);
    if (stopping_) return reply(commands::Reply::error("the application is closing"));
    // Network and verification run off the main thread; the reply finds its way back itself.
    // The thread is joined when the shell ends; a transfer stops when it does.
    threads_.emplace_back([this, op, settings, loopback, reply = std::move(reply)] {
        auto to_json = [](const updater::UpdateInfo& u) {
            json::Value v = json::Value::object();
            v["version"] = u.version;
            v["currentVersion"] = u.current_version;
            v["body"] = u.notes;
            v["date"] = u.pub_date;
            return v;
        };
        updater::Options options;
        options.cancel = &stopping_;
        options.allow_loopback_http = loopback;
        if (op == "check") {
            auto found = updater::check_for_update(settings, config::version, options);
            if (!found) return reply(commands::Reply::error(found.error()));
            // The page is told with the offer whether this install updates itself, so that it offers
            // an install only where one can be carried out.
            json::Value offer;
            if (*found) {
                auto install = updater::package_install(program_.parent_path(), (*found)->version);
                if (!install) return reply(commands::Reply::error(install.error()));
                offer = to_json(**found);
                offer["packageInstall"] = nullptr;
                if (*install) {
                    offer["packageInstall"] = json::Value::object();
                    offer["packageInstall"]["reason"] = (*install)->reason;
                    offer["packageInstall"]["howToUpdate"] = (*install)->how_to_update;
                }
            }
            std::lock_guard lock(update_mutex_);
            update_ = *found;
            package_.reset();
            return reply(*found ? commands::Reply::value(offer) : commands::Reply::null());
        }
        std::optional<updater::UpdateInfo> update;
        {
            std::lock_guard lock(update_mutex_);
            update = update_;
        }
        if (!update)
            return reply(commands::Reply::error("no update has been found: check for updates first"));
        if (op == "download" || op == "download_and_install") {
            // The page hears of the download as it runs: its start with the announced length, then each
            // chunk.
            options.progress.started = [this](std::optional<std::uint64_t> length) {
                json::Value v = json::Value::object();
                v["event"] = "Started";
                v["contentLength"] = length ? json::Value(*length) : json::Value(nullptr);
                shell_.emit("updater-download", json::write(v));
            };
            options.progress.chunk = [this](std::uint64_t n) {
                json::Value v = json::Value::object();
                v["event"] = "Progress";
                v["chunkLength"] = n;
                shell_.emit("updater-download", json::write(v));
            };
            // A program installed for all users is refused here, before a byte is fetched.
            auto package = updater::download_update(settings, *update, program_.parent_path(), options);
            if (!package) return reply(commands::Reply::error(package.error()));
            std::lock_guard lock(update_mutex_);
            package_ = std::move(*package);
            if (op == "download") return reply(commands::Reply::null());
        }
        std::optional<std::string> package;
        {
            std::lock_guard lock(update_mutex_);
            package = package_;
        }
        if (!package) return reply(commands::Reply::error("the update has not been downloaded yet"));
        reply(commands::Reply::of(updater::install_update(*update, *package, program_.parent_path())));
    });
}

GtkWidget* Plugins::standard_menu_item(lib::StandardItem which) {
    using S = lib::StandardItem;
    struct Edit {
        const char* label;
        const char* command;
        const char* accel;
    };
    auto editing = [this](Edit e) {
        GtkWidget* item = gtk_menu_item_new_with_label(e.label);
        // The key itself stays with the web view (a text field or the canvas may use it); the
        // menu shows the shortcut and runs the same editing command when chosen.
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(e.accel, &key, &mods);
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
        g_object_set_data(G_OBJECT(item), "quorvex-editing", const_cast<char*>(e.command));
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                             auto* shell = static_cast<GtkShell*>(self);
                             const char* command =
                                 static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quorvex-editing"));
                             if (shell->view())
                                 webkit_web_view_execute_editing_command(shell->view(), command);
                         }),
                         &shell_);
        return item;
    };
    switch (which) {
        case S::About: {
            GtkWidget* item = gtk_menu_item_new_with_label("About Quorvex Redozu Vizera");
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                                 auto* shell = static_cast<GtkShell*>(self);
                                 gtk_show_about_dialog(shell->window(), "program-name",
                                                       std::string(config::product_name).c_str(), "version",
                                                       std::string(config::version).c_str(), "comments",
                                                       std::string(config::package_description).c_str(),
                                                       nullptr);
                             }),
                             &shell_);
            return item;
        }
        case S::Undo:
            return editing({"Undo", WEBKIT_EDITING_COMMAND_UNDO, "<Primary>z"});
        case S::Redo:
            return editing({"Redo", WEBKIT_EDITING_COMMAND_REDO, "<Primary><Shift>z"});
        case S::Cut:
            return editing({"Cut", WEBKIT_EDITING_COMMAND_CUT, "<Primary>x"});
        case S::Copy:
            return editing({"Copy", WEBKIT_EDITING_COMMAND_COPY, "<Primary>c"});
        case S::Paste:
            return editing({"Paste", WEBKIT_EDITING_COMMAND_PASTE, "<Primary>v"});
        case S::SelectAll:
            return editing({"Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL, "<Primary>a"});
        case S::Minimize: {
            GtkWidget* item = gtk_menu_item_new_with_label("Minimize");
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                                 if (auto* w = static_cast<GtkShell*>(self)->window()) gtk_window_iconify(w);
                             }),
                             &shell_);
            return item;
        }
        case S::CloseWindow: {
            GtkWidget* item = gtk_menu_item_new_with_label("Close Window");
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                                 if (auto* w = static_cast<GtkShell*>(self)->window())
                                     gtk_window_close(w);  // goes through the close guard
                             }),
                             &shell_);
            return item;
        }
        case S::Services:
        case S::Hide:
        case S::HideOthers:
        case S::ShowAll:
            return nullptr;  // macOS only
    }
    return nullptr;
}

}  // namespace quorvex::shell
