#include "config/app_config.h"

#include "config/update_settings.gen.h"

namespace quorvex::config {
namespace {

// "https://updates.example.com/latest.json" -> "https://updates.example.com".
std::optional<std::string> https_origin(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    auto end = url.find_first_of("/?#", scheme.size());
    auto origin = url.substr(0, end);
    if (origin.size() == scheme.size()) return std::nullopt;
    return std::string(origin);
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

AppConfig build_app_config(const std::filesystem::path& app_data_dir,
                           const std::optional<std::filesystem::path>& home) {
    AppConfig config;

    const std::string endpoint = QUORVEX_UPDATE_ENDPOINT_SETTING;
    if (!endpoint.empty()) config.updater.endpoints.push_back(endpoint);
    config.updater.pubkey = QUORVEX_UPDATE_PUBKEY_SETTING;

    std::vector<std::string> connect{"'self'", "ipc:", std::string(ipc_http_origin)};
    if (!endpoint.empty()) {
        if (auto origin = https_origin(endpoint)) connect.push_back(*origin);
    }
    // The page posts printer reports to the report service itself.
    if (auto origin = https_origin(QUORVEX_REPORT_SERVICE_SETTING)) connect.push_back(*origin);
    config.csp = {
        {"default-src", {"'self'"}},
        {"connect-src", connect},
        {"img-src", {"'self'", "asset:", std::string(asset_http_origin), "data:", "blob:"}},
        {"media-src", {"'self'", "blob:", "mediastream:"}},
        // The interface's and the design canvas's faces ship in the bundle; none comes from elsewhere.
        {"font-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
    };

    // The data directory, the same folder named under the home folder, and the earlier
    // product's folder beside it (kept in use while it holds the only database).
    config.asset_scope.push_back((app_data_dir / "**").string());
    if (home) {
        config.asset_scope.push_back(
            (*home / ".local" / "share" / std::string(bundle_identifier) / "**").string());
    }
    config.asset_scope.push_back(
        (app_data_dir.parent_path() / std::string(legacy_bundle_identifier) / "**").string());
    return config;
}

std::string csp_text(const std::vector<CspDirective>& csp) {
    std::string out;
    for (const auto& d : csp) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::optional<std::string> updater_public_key(const UpdaterConfig& updater) {
    std::string key = trimmed(updater.pubkey);
    if (key.empty()) return std::nullopt;
    return key;
}

bool asset_scope_allows(const std::vector<std::string>& scope, const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    const auto normal = path.lexically_normal();
    for (const auto& part : normal) {
        if (part == "..") return false;
    }
    for (const auto& pattern : scope) {
        std::filesystem::path root(pattern);
        if (root.filename() != "**") continue;  // only directory-tree entries are configured
        root = root.parent_path().lexically_normal();
        auto rel = normal.lexically_relative(root);
        if (rel.empty() || rel == ".") continue;  // the folder itself is not a file to serve
        if (*rel.begin() == "..") continue;
        return true;
    }
    return false;
}

}  // namespace quorvex::config
