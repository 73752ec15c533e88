/*
 * Decides whether a call to one of the shell's own operations may go ahead, by looking its name up
 * in a fixed table that is built at compile time. A caller first sorts names by their prefix, then
 * passes the shell's ones on with the window label and the origin of the content. The answer
 * depends on these arguments and the table alone: nothing is stored between calls, so the
 * functions may be called in any order and from several threads.
 */
#include "config/permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quorvex::config {
namespace {

// The default sets of the granted areas, restart alone of the process area, and three single
// grants (set the window title, destroy the window, set the web view zoom). Kept sorted.
constexpr std::array<std::string_view, 103> granted{
    "plugin:app|app_bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|destroy",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_title",
    "plugin:window|theme",
    "plugin:window|title",
};

// Compared byte for byte with the caller's label, so "Main" or "main2" does not match.
constexpr std::string_view granted_window = "main";

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and costs no copy.
std::span<const std::string_view> granted_operations() {
    return granted;
}

// Looks at the prefix alone, letter case included. A name shorter than seven characters is
// compared as it stands, because substr clamps the length, so an empty name gives false.
// "plugin:app|nothing" gives true here although the table lacks it; the refusal then comes from
// check_shell_operation.
bool is_shell_operation(std::string_view name) {
    return name.substr(0, 7) == "plugin:";
}

Status check_shell_operation(std::string_view name, std::string_view window_label, bool local_content) {
    // Binary search needs the table in ascending byte order: an entry put in the wrong place could
    // be missed and its operation refused. The array's declared size must also follow the number
    // of entries, since a larger size would leave empty names at the end, which sort before all
    // others and break that order.
    const bool listed = std::binary_search(granted.begin(), granted.end(), name);
    // All three conditions must hold together: a listed name is still refused from another window
    // or from content that is not local.
    if (listed && local_content && window_label == granted_window) return {};
    // The text is the same whichever condition failed, so a caller cannot tell an unlisted name
    // from a wrong window by it.
    return fail(AppError::message(fmt::format("Command {} not allowed by ACL", name)));
}

}  // namespace quorvex::config
