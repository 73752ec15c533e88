#pragma once
// The application's built-in configuration: identity, the one window, the content-security
// policy of the served documents, the scope of the data-file protocol and the updater settings.
// Built once before the shell exists and never changed afterwards.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::config {

inline constexpr std::string_view product_name = "Quorvex Redozu Vizera";
inline constexpr std::string_view version = "0.1.38";
inline constexpr std::string_view bundle_identifier = "com.quorvex.redozuvizera";
// The earlier product's data folder; used only by the asset scope and the data-directory choice.
inline constexpr std::string_view legacy_bundle_identifier = "com.drovanelle.studio";
inline constexpr std::string_view package_name = "quorvex-redozu-vizera";
inline constexpr std::string_view package_description =
    "Quorvex Redozu Vizera \xe2\x80\x94 one platform for everything you make.";

// The OpenAI images API's base address; the endpoints' paths follow it.
inline constexpr std::string_view openai_api_base = "https://api.openai.com/v1";

// Loopback origins the shell reserves for its command channel and its data-file protocol.
inline constexpr std::string_view ipc_http_origin = "http://ipc.localhost";
inline constexpr std::string_view asset_http_origin = "http://asset.localhost";

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title{product_name};
    int width = 1500;  // logical points
    int height = 950;
    int min_width = 1180;
    int min_height = 760;
    bool center = true;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool drag_drop = true;      // dropped files reach the front end as events
    bool zoom_hotkeys = false;  // zoom comes from the menu
};

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // HTTPS only
    std::string pubkey;                  // base64 of a minisign public-key file, as configured
    bool refuse_downgrades = true;
    bool require_signed_version = true;  // the trusted comment must name the announced version
};

struct AppConfig {
    WindowConfig window;
    std::vector<CspDirective> csp;
    // Scope of the data-file protocol, as glob patterns ("$HOME/.../**" already expanded).
    std::vector<std::string> asset_scope;
    UpdaterConfig updater;
};

// The record for this build. `app_data_dir` is the directory the shell resolves for the bundle
// identifier; `home` the user's home folder (none: the two literal scope entries are left out).
AppConfig build_app_config(const std::filesystem::path& app_data_dir,
                           const std::optional<std::filesystem::path>& home);

// The policy as header text: "name src src; name src".
std::string csp_text(const std::vector<CspDirective>& csp);

// The updater's public key: the configured text trimmed of white space; none when empty.
std::optional<std::string> updater_public_key(const UpdaterConfig& updater);

// Whether the data-file protocol may serve `path` (absolute, already normalised by the caller).
bool asset_scope_allows(const std::vector<std::string>& scope, const std::filesystem::path& path);

}  // namespace quorvex::config
