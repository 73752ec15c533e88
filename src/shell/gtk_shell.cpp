/*
 * Hosts the front end in a WebKitGTK view inside a GTK window and carries messages between the
 * page and the program. Page messages enter at handle_message, are checked against the invoke key,
 * and go either to the plugins or to the dispatcher; answers and events return as scripts through
 * evaluate. Two custom URI schemes serve the embedded assets and files from the configured scope.
 * GTK work belongs on the main thread, so calls that may come from elsewhere go through on_main.
 * build_window must come first, then install_menu, show and run_loop.
 */
#include "shell/gtk_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/real_text.h"
#include "catalog/refresh.h"
#include "config/asset_file.h"
#include "config/permissions.h"
#include "lib/invoke_key.h"
#include "platform/paths.h"
#include "shell/plugins.h"
#include "shell/scripts.h"

namespace quorvex::shell {
namespace fs = std::filesystem;
namespace {

// Quotes text for splicing into a script passed to evaluate; the result includes the surrounding
// quotes.
std::string js_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    // A JSON string is a JS string literal except for these two line terminators in old engines.
    std::string safe;
    // Each of the two terminators is three bytes in UTF-8, so a match skips two more bytes and the
    // loop's own step takes the third. compare shortens its range near the end of the string, so
    // it does not read past it.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\xe2\x80\xa8") == 0) {
            safe += "\\u2028";
            i += 2;
        } else if (out.compare(i, 3, "\xe2\x80\xa9") == 0) {
            safe += "\\u2029";
            i += 2;
        } else {
            safe += out[i];
        }
    }
    return safe;
}

// Reads a string property of a page object. A missing property or one of another type gives an
// empty string, so callers can't tell those from an empty value.
std::string property_text(JSCValue* object, const char* name) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out;
    if (v && jsc_value_is_string(v)) {
        // The engine returns a newly allocated string, copied here and then freed.
        char* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
}

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                 std::string body, const std::string& csp) {
    // The memory stream doesn't copy the bytes it is given, and WebKit reads them after this
    // function has returned. The body therefore lives on the heap and is deleted together with the
    // stream.
    auto* copy = new std::string(std::move(body));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(copy->data(), static_cast<gssize>(copy->size()), nullptr);
    // The stream owns the string that holds its bytes.
    g_object_set_data_full(G_OBJECT(stream), "quorvex-body", copy,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The asset scheme passes no policy, and then the header is left out rather than sent empty.
    if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    // Pages of one scheme fetch from the other, which is another origin to the engine, so the
    // answer must allow it.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops this function's own references; the request keeps what it still needs to finish
    // sending.
    g_object_unref(response);
    g_object_unref(stream);
}

// Fails the load itself instead of answering with an error page, so the page sees a failed request
// without an HTTP status.
void finish_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

namespace {

// GTK's native file chooser for a save: the proposed name, one filter, the shell's window as its
// parent and no title of its own. On the main thread.
void open_save_chooser(GtkWindow* parent, const state::SaveDialogRequest& request,
                       std::function<void(ChooserResult)> done) {
    // The native chooser is not owned by its parent window, so the reference made here must be
    // released by the response handler.
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new("", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    for (const std::string& extension : request.extensions) {
        // Extensions are expected without a dot: "png" becomes "*.png".
        gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // The chooser is only shown here and answers later, so the callback has to outlive this call.
    // The signal's destroy function deletes it when the handler goes away with the chooser.
    auto* pending = new std::function<void(ChooserResult)>(std::move(done));
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            // Stays at its defaults when the operator cancels, so `done` still runs and learns
            // that nothing was chosen.
            ChooserResult result;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d))) {
                    result.accepted = true;
                    // A remote location may have no local path. The result then counts as accepted
                    // but carries just the URI.
                    if (char* path = g_file_get_path(file)) {
                        result.local_path = path;
                        g_free(path);
                    }
                    if (char* uri = g_file_get_uri(file)) {
                        result.uri = uri;
                        g_free(uri);
                    }
                    g_object_unref(file);
                }
            }
            (*static_cast<std::function<void(ChooserResult)>*>(data))(std::move(result));
            // Releases the chooser after the callback has run, which also removes this handler and
            // its data.
            g_object_unref(d);
        }),
        pending,
        [](gpointer data, GClosure*) { delete static_cast<std::function<void(ChooserResult)>*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

GtkShell::GtkShell(state::App& app, commands::Dispatcher& dispatcher, const config::AppConfig& config,
                   std::string invoke_key)
    : app_(app),
      dispatcher_(dispatcher),
      config_(config),
      key_(std::move(invoke_key)),
      assets_(assets::embedded_files()),
      save_dialog_(&GtkShell::on_main,
                   [this](const state::SaveDialogRequest& request, std::function<void(ChooserResult)> done) {
                       // window_ is read when a dialog opens, not when the shell is constructed,
                       // since build_window sets it later.
                       open_save_chooser(window_, request, std::move(done));
                   }) {
    serve_context_.csp = config_.csp;
    // These hashes have to match the scripts build_window injects, byte for byte. Both places
    // build the text from the same key_, so a change to one script call must be made in the other
    // as well.
    serve_context_.injected_script_hashes = {assets::script_hash_source(lib::invoke_key_script(key_)),
                                             assets::script_hash_source(dialog_script(key_))};
    // Created last, because it receives a reference to this shell and the members it may use are
    // set by now.
    plugins_ = std::make_unique<Plugins>(*this);
}

// Defined here, where Plugins is a complete type, as the unique_ptr needs it to delete the object.
GtkShell::~GtkShell() = default;

// Runs `work` once on the thread of the default main context. Called on that thread it usually
// runs before returning; from another thread it is queued and the caller doesn't wait. State
// captured by reference must therefore outlive the call.
void GtkShell::on_main(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Creates the web view, its handlers and the window, but shows and loads nothing. Handlers receive
// a bare `this`, so the shell has to stay alive as long as the view and the web context can call
// back.
void GtkShell::build_window() {
    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (std::string_view scheme : {app_scheme, asset_scheme}) {
        const std::string s(scheme);
        // Marked as secure, so that mixed-content rules don't block content of these schemes, and
        // as CORS-enabled, so that they can be requested across origins.
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), &GtkShell::on_app_scheme,
                                           this, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(asset_scheme).c_str(),
                                           &GtkShell::on_asset_scheme, this, nullptr);
    // A file the page hands over as a download (a transparent PNG made in the page) is written where
    // the operator says in a save dialog; the web view alone would drop it.
    g_signal_connect(context, "download-started", G_CALLBACK(&GtkShell::on_download_started), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Both scripts run at document start, before the page's own code, and in the top frame alone,
    // so an embedded frame doesn't receive the invoke key from them.
    for (const std::string& script : {lib::invoke_key_script(key_), dialog_script(key_)}) {
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        // The content manager holds its own reference to the script, so the local one can go.
        webkit_user_script_unref(user_script);
    }
    // Connect before registering, so that no message can arrive unseen.
    g_signal_connect(content, "script-message-received::quorvex", G_CALLBACK(&GtkShell::on_script_message),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "quorvex");

    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // The platen camera plays a live camera stream; the page asks for it and the operator answers.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::on_permission_request), this);
    // Only the exact value "1" turns the developer tools on; unset or different values leave them
    // as they are.
    if (const char* dev = std::getenv("QUORVEX_DEVTOOLS"); dev && std::strcmp(dev, "1") == 0) {
        webkit_settings_set_enable_developer_extras(settings, TRUE);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // Before the commit there is no document to run scripts in, so emit
                         // refuses events until this point.
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(self)->page_alive_ = true;
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         // Clearing both flags matters for closing: on_delete would otherwise wait
                         // for an answer from a page that no longer runs, and the window could not
                         // be closed.
                         shell->page_alive_ = false;
                         shell->close_listener_ = false;
                         log::get("quorvex::shell")->error("the web view's process ended");
                     }),
                     this);

    const auto& w = config_.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, w.title.c_str());
    // The installed icon theme's icon (share/icons/hicolor/*/apps/<identifier>.png); a program run
    // from its build folder finds none and has the desktop's default.
    gtk_window_set_icon_name(window_, std::string(config::bundle_identifier).c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    // Just the minimum size is filled in, and the GDK_HINT_MIN_SIZE flag tells GDK to ignore the
    // other, zeroed fields.
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window_, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_role(window_, w.label.c_str());
    // Made here because install_menu attaches its shortcuts to this group, and they work only
    // while the group belongs to the window.
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accel_);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The view is packed from the end and takes the spare room, so the menu bar that install_menu
    // later packs at the start ends up above it.
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         // evaluate, show, hide_windows and page_is_local test these pointers, so
                         // they must be null as soon as the widgets are gone. Work queued through
                         // on_main may still run after this.
                         shell->window_ = nullptr;
                         shell->view_ = nullptr;
                         shell->page_alive_ = false;
                         gtk_main_quit();  // the last window has closed
                     }),
                     this);
}

void GtkShell::show() {
    // After hide_windows the window stays hidden and the page is not loaded either.
    if (hidden_ || !window_) return;
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (config_.window.focus) gtk_window_present(window_);
    // The start page "index.html" is requested as the bare root, and other values are appended as
    // a path.
    const std::string url = fmt::format("{}://localhost/{}", app_scheme,
                                        config_.window.url == "index.html" ? "" : config_.window.url);
    webkit_web_view_load_uri(view_, url.c_str());
}

// Blocks until gtk_main_quit, then returns the status that request_exit stored. Closing the window
// ends the loop as well, without touching the status.
int GtkShell::run_loop() {
    gtk_main();
    return exit_status_.load();
}

Status GtkShell::install_menu(const std::vector<lib::Submenu>& menus,
                              std::function<void(std::string_view)> on_choice) {
    // Stored on the shell rather than in each item, so one callback serves the whole menu.
    on_menu_choice_ = std::move(on_choice);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menus) {
        GtkWidget* top = gtk_menu_item_new_with_label(std::string(submenu.title).c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel_);
        for (const auto& item : submenu.items) {
            GtkWidget* widget = nullptr;
            switch (item.kind) {
                case lib::MenuItem::Kind::Separator:
                    widget = gtk_separator_menu_item_new();
                    break;
                case lib::MenuItem::Kind::Program: {
                    widget = gtk_menu_item_new_with_label(std::string(item.label).c_str());
                    // The identifiers live in static storage (the menu table's literals).
                    g_object_set_data(G_OBJECT(widget), "quorvex-id", const_cast<char*>(item.id.data()));
                    // The identifier is a string view and may have no terminating zero, so its
                    // length is kept beside the pointer and the view is rebuilt from both when the
                    // item is chosen.
                    g_object_set_data(G_OBJECT(widget), "quorvex-id-size", GSIZE_TO_POINTER(item.id.size()));
                    g_signal_connect(
                        widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer self) {
                            auto* shell = static_cast<GtkShell*>(self);
                            const char* id =
                                static_cast<const char*>(g_object_get_data(G_OBJECT(w), "quorvex-id"));
                            auto size = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(w), "quorvex-id-size"));
                            if (shell->on_menu_choice_) shell->on_menu_choice_(std::string_view(id, size));
                        }),
                        this);
                    if (!item.accelerator.empty()) {
                        guint key = 0;
                        GdkModifierType mods{};
                        gtk_accelerator_parse(lib::gtk_accelerator(item.accelerator).c_str(), &key, &mods);
                        // GTK reports a failed parse with key 0. Returning here comes before the
                        // bar is packed into the window, so a half-filled menu never shows.
                        if (key == 0)
                            return fail(AppError::message(
                                fmt::format("menu accelerator {} is not understood", item.accelerator)));
                        // The visible flag makes GTK print the shortcut next to the label.
                        gtk_widget_add_accelerator(widget, "activate", accel_, key, mods, GTK_ACCEL_VISIBLE);
                    }
                    break;
                }
                case lib::MenuItem::Kind::Standard:
                    widget = plugins_->standard_menu_item(item.standard);
                    break;
            }
            // A standard item may come back as null, and is then left out of the menu.
            if (widget) gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    // The bar keeps its natural height. In this class it becomes visible through
    // gtk_widget_show_all in show(), so the menu has to be installed before that call.
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    return {};
}

Result<fs::path> GtkShell::app_data_dir() {
    return platform::app_data_dir();
}

std::optional<std::string> GtkShell::update_signing_key() {
    return config::updater_public_key(config_.updater);
}

// The host is taken from the first endpoint alone, and is empty when none is configured.
std::string GtkShell::update_host() {
    return config_.updater.endpoints.empty() ? std::string()
                                             : catalog::update_host_of(config_.updater.endpoints.front());
}

void GtkShell::hide_windows() {
    // Set even without a window, so that a later show() does nothing.
    hidden_ = true;
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

// Answers the page's requests for devices. The operator is asked once per run, and the answer is
// kept in camera_answer_ for later requests. TRUE tells WebKit that the request is dealt with
// here, even while it still waits for the dialog.
gboolean GtkShell::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The type is tested first because the two queries accept only a user-media request. Asking
    // for camera and microphone together doesn't count as a camera request and is refused.
    const bool camera =
        WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
        webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    // Device names and identifiers are only shown to a page the operator let use the camera.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // This never opens the question itself: before the operator has allowed the camera, the
        // device list is denied.
        if (shell->camera_answer_ == CameraAnswer::ALLOWED)
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }
    if (!camera || !shell->page_is_local()) {
        // Microphones, notifications, locations and any page not our own are refused.
        webkit_permission_request_deny(request);
        return TRUE;
    }
    switch (shell->camera_answer_) {
        case CameraAnswer::ALLOWED:
            webkit_permission_request_allow(request);
            return TRUE;
        case CameraAnswer::REFUSED:
            webkit_permission_request_deny(request);
            return TRUE;
        case CameraAnswer::ASKING:
            // WebKit gives no reference of its own to keep, so one is taken here and released once
            // the request has been answered.
            shell->camera_waiting_.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
            return TRUE;
        case CameraAnswer::NOT_ASKED:
            break;
    }
    // Set before the dialog appears, so a second request that arrives meanwhile joins the queue
    // instead of opening another dialog.
    shell->camera_answer_ = CameraAnswer::ASKING;
    shell->camera_waiting_.push_back(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    GtkWidget* dialog = gtk_message_dialog_new(shell->window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "Allow Quorvex to use the camera?");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        "The Camera workspace shows the platen through a camera. The answer holds until Quorvex is closed.");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don't allow", GTK_RESPONSE_REJECT, "Allow",
                           GTK_RESPONSE_ACCEPT, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         // Closing the dialog without pressing a button gives some other response
                         // and so counts as a refusal, which then also holds for the rest of the
                         // run.
                         const bool allowed = response == GTK_RESPONSE_ACCEPT;
                         shell->camera_answer_ = allowed ? CameraAnswer::ALLOWED : CameraAnswer::REFUSED;
                         gtk_widget_destroy(GTK_WIDGET(d));
                         // The queue is emptied before the answers go out, so a request that
                         // arrives during the loop can't change the list being walked.
                         for (WebKitPermissionRequest* waiting : std::exchange(shell->camera_waiting_, {})) {
                             if (allowed)
                                 webkit_permission_request_allow(waiting);
                             else
                                 webkit_permission_request_deny(waiting);
                             g_object_unref(waiting);
                         }
                     }),
                     shell);
    gtk_widget_show(dialog);
    return TRUE;
}

void GtkShell::show_error_dialog(std::string title, std::string text, std::function<void()> closed) {
    // Has no parent, so it also works before the window exists or after it has gone. The text goes
    // through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* done = new std::function<void()>(std::move(closed));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
            auto* fn = static_cast<std::function<void()>*>(data);
            // The dialog is gone before `closed` runs, so the callback may end the main loop or
            // open another dialog. The signal keeps its data alive until the handler returns, so
            // `fn` is still valid after the destroy.
            gtk_widget_destroy(GTK_WIDGET(d));
            (*fn)();
        }),
        done, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
}

// Sends an event to the page. False means no page is loaded; true means only that the script was
// handed on, as a page without the hook skips it. json_payload goes into the script unchanged, so
// it must already be valid JSON.
bool GtkShell::emit(std::string_view event, std::string json_payload) {
    if (!page_alive_) return false;
    evaluate(
        fmt::format("window.__quorvexEmit && window.__quorvexEmit({}, {});", js_string(event), json_payload));
    return true;
}

void GtkShell::request_restart(std::filesystem::path program) {
    {
        // The path is stored before the exit is requested, so whoever reads it after the loop has
        // ended finds it set. The lock covers callers on different threads.
        std::lock_guard lock(restart_mutex_);
        restart_program_ = std::move(program);
    }
    request_exit(0);
}

// Returns a copy taken under the lock; the path is empty when no restart was requested.
std::filesystem::path GtkShell::restart_program() const {
    std::lock_guard lock(restart_mutex_);
    return restart_program_;
}

void GtkShell::stop_background() {
    plugins_->stop();
}

void GtkShell::request_exit(int status) {
    // Stored before the quit is queued, because run_loop reads it as soon as the loop ends.
    exit_status_ = status;
    on_main([] { gtk_main_quit(); });
}

void GtkShell::evaluate(std::string script) {
    on_main([this, script = std::move(script)] {
        // Tested on the main thread at the moment the script is due, since the window may have
        // been destroyed after the call was queued. No callback is passed, so the script's result
        // and errors are dropped.
        if (!view_) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

// Answers one page call by running a hook with the call's id, a success flag and a value. The
// value is spliced in as a JavaScript expression, so each case below must produce valid script
// text.
void GtkShell::reply(double id, bool internal, const commands::Reply& reply) {
    std::string value;
    switch (reply.kind) {
        case commands::Reply::Kind::Json:
            value = reply.body;
            break;
        case commands::Reply::Kind::Error:
            value = reply.wire_json();
            break;
        case commands::Reply::Kind::Bytes: {
            // Bytes can't stand in a script as they are, so they travel as base64 and the page
            // rebuilds them: "Hi" is sent as "SGk=" and becomes a Uint8Array of 72 and 105. The
            // doubled braces are the format library's way of writing single ones.
            gchar* b64 =
                g_base64_encode(reinterpret_cast<const guchar*>(reply.body.data()), reply.body.size());
            value =
                fmt::format("Uint8Array.from(atob(\"{}\"), function (c) {{ return c.charCodeAt(0); }})", b64);
            g_free(b64);
            break;
        }
    }
    // Calls marked as internal are answered through their own hook, so their ids can't collide
    // with those of the page's other calls.
    const char* hook = internal ? "__quorvexInternalReply" : "__quorvexReply";
    evaluate(fmt::format("window.{0} && window.{0}({1}, {2}, {3});", hook, real_text(id, RealForm::json),
                         reply.ok() ? "true" : "false", value));
}

// Judges by the address the view shows now. The prefix includes "://", so a scheme whose name
// merely starts with the same letters does not match. Without a view or an address the answer is
// false.
bool GtkShell::page_is_local() const {
    if (!view_) return false;
    const char* uri = webkit_web_view_get_uri(view_);
    const std::string prefix = std::string(app_scheme) + "://";
    return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    static_cast<GtkShell*>(self)->handle_message(webkit_javascript_result_get_js_value(result));
}

void GtkShell::handle_message(JSCValue* message) {
    // Anything but an object is dropped without a reply, as it has no id to answer to.
    if (!jsc_value_is_object(message)) return;
    JSCValue* id_value = jsc_value_object_get_property(message, "id");
    // A missing or non-numeric id becomes -1, and the reply still goes out with that number.
    const double id = jsc_value_is_number(id_value) ? jsc_value_to_double(id_value) : -1;
    g_object_unref(id_value);
    JSCValue* internal_value = jsc_value_object_get_property(message, "internal");
    const bool internal = jsc_value_is_boolean(internal_value) && jsc_value_to_boolean(internal_value);
    g_object_unref(internal_value);
    const std::string command = property_text(message, "cmd");
    const std::string key = property_text(message, "key");

    // Checked before the payload is read or the command looked at, so a message with a wrong key
    // gets an error and has no other effect.
    if (!lib::invoke_key_matches(key, key_)) {
        reply(id, internal, commands::Reply::error("invalid invoke key"));
        return;
    }
    log::get("quorvex::shell")->debug("command {} from the web view", command);
    JSCValue* payload = jsc_value_object_get_property(message, "payload");
    const bool raw = jsc_value_is_typed_array(payload) || jsc_value_is_array_buffer(payload);
    // An undefined or null payload counts as an empty object, so commands without arguments still
    // parse. The same text stays in place if the conversion to JSON yields nothing.
    std::string payload_json = "{}";
    if (!raw && !jsc_value_is_undefined(payload) && !jsc_value_is_null(payload)) {
        char* text = jsc_value_to_json(payload, 0);
        if (text) payload_json = text;
        g_free(text);
    }
    g_object_unref(payload);

    // Captures the id and flag by value, because a command may answer long after this function has
    // returned.
    auto reply_fn = [this, id, internal](const commands::Reply& r) { reply(id, internal, r); };
    const bool shell_operation = config::is_shell_operation(command);
    if (shell_operation) {
        // Shell operations must also pass a check of the window label and of where the page comes
        // from. It runs before the payload is parsed, so a refused call never gets that far.
        if (auto allowed = config::check_shell_operation(command, config_.window.label, page_is_local());
            !allowed) {
            reply_fn(commands::Reply::error(allowed.error()));
            return;
        }
    }
    std::optional<commands::Call> call;
    if (raw) {
        call.emplace(commands::Call::raw_body(command, &app_, reply_fn));
    } else {
        auto node = json::parse_node(payload_json);
        // A payload that doesn't parse is answered with an error, so the page's call doesn't wait
        // for ever.
        if (!node) {
            reply_fn(commands::Reply::error("invalid JSON payload: " + node.error()));
            return;
        }
        call.emplace(command, std::move(*node), &app_, reply_fn);
    }
    // The shell's own operations read their arguments as the dispatcher does, and answer here.
    if (shell_operation) {
        // Returns without reaching the dispatcher, so each command is handled in one place only.
        plugins_->call(*call, std::move(reply_fn));
        return;
    }
    dispatcher_.dispatch(std::move(*call));
}

// Serves the front end from the embedded files. A missing path is treated as the root, and an
// unknown one fails that single request while the page goes on.
void GtkShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto res = assets::serve_asset(shell->assets_, path ? path : "/", shell->serve_context_);
    if (!res) {
        if (res.error().kind() != AppError::Kind::NotFound) {
            // Only the entropy source fails here; a document without fresh nonces must not be served.
            std::fprintf(stderr, "cannot serve %s: %s\n", path ? path : "/", res.error().message().c_str());
            std::abort();
        }
        finish_error(request, res.error().message());
        return;
    }
    finish_with(request, 200, res->content_type, std::move(res->body), res->csp);
}

void GtkShell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    // The address holds the file path percent-encoded, so it must be decoded before it is compared
    // with the scope and opened: "a%20b.png" names the file "a b.png".
    const fs::path path(assets::percent_decode(raw ? raw : ""));
    auto body = config::read_scoped_asset(shell->config_.asset_scope, path);
    if (!body) {
        finish_error(request, body.error().payload());
        return;
    }
    // The type is derived from the path, not from the bytes, and the empty last argument means no
    // policy header is sent.
    finish_with(request, 200, std::string(assets::content_type_for(path.string())), std::move(*body), {});
}

// Returning TRUE keeps the window open, while FALSE lets GTK destroy it, which runs the destroy
// handler and ends the main loop. The page is asked only if it has registered a listener and is
// still running.
gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    // The page's close guard decides; it destroys the window itself when it may close.
    if (shell->close_listener_ && shell->page_alive_) {
        shell->emit("close-requested", "null");
        return TRUE;
    }
    return FALSE;
}

// Decides where the view may go: its own pages load, page-made files become downloads, dropped
// files become an event, and the rest is ignored, so the front end is never replaced by another
// page.
gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Other decisions, such as those about responses, keep WebKit's default handling.
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string prefix = std::string(app_scheme) + "://";
    // A request for a new window fails this test even for the program's own pages and ends in the
    // ignore below, so no second window opens.
    if (uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 &&
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;  // the front end's own pages
    }
    // A page-made file (an <a download> of a blob) is saved, never shown in place of the page.
    if (uri && std::strncmp(uri, "blob:", 5) == 0 && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Starts the download that on_download_started and then on_decide_destination pick up.
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // Files dropped on the window arrive as a navigation to file://: hand them to the front end.
    if (uri && std::strncmp(uri, "file://", 7) == 0) {
        gchar* filename = g_filename_from_uri(uri, nullptr, nullptr);
        if (filename) {
            // A drop of /tmp/a.png is sent as {"type":"drop","paths":["/tmp/a.png"]}. The path is
            // quoted by the JSON writer, so quotes or backslashes in a name don't break the
            // payload. The navigation itself is still cancelled below.
            std::string payload = R"({"type":"drop","paths":[)";
            json::append_string(payload, filename);
            payload += "]}";
            shell->emit("drag-drop", payload);
            g_free(filename);
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    // The destination is asked for by a signal of the single download, so the handler has to be
    // connected to each one as it starts.
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkShell::on_decide_destination), self);
}

gboolean GtkShell::on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer self) {
    // Unlike open_save_chooser, this waits for the operator: gtk_native_dialog_run spins a nested
    // main loop, so the destination is set or the download cancelled before the handler returns. A
    // suggestion such as "../x/cut.png" is offered as "cut.png", and an empty one as "download".
    auto* shell = static_cast<GtkShell*>(self);
    // Only the name is offered: a page's suggestion never picks the folder.
    gchar* name = g_path_get_basename(suggested_name && *suggested_name ? suggested_name : "download");
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        "Save", shell->window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, name);
    // The test is case-sensitive, so a name ending in ".PNG" gets no filter, although the filter
    // itself shows files with either spelling.
    if (g_str_has_suffix(name, ".png")) {
        GtkFileFilter* png = gtk_file_filter_new();
        gtk_file_filter_set_name(png, "PNG image");
        gtk_file_filter_add_pattern(png, "*.png");
        gtk_file_filter_add_pattern(png, "*.PNG");
        gtk_file_chooser_add_filter(chooser, png);  // takes ownership
    }
    g_free(name);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        // The destination is handed over as a URI, not as a local path, and the string belongs to
        // this function until it is freed.
        gchar* target = gtk_file_chooser_get_uri(chooser);
        // The dialog has asked before replacing a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, target);
        g_free(target);
    } else {
        webkit_download_cancel(download);  // nothing is written
    }
    // The chooser has no other owner, so it is released here on both outcomes.
    g_object_unref(native);
    return TRUE;
}

}  // namespace quorvex::shell
