#include "web/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "assets/asset_handler.h"
#include "config/app_config.h"
#include "lib/setup.h"
#include "platform/paths.h"

namespace quorvex::web {

AssetHandler front_end_files() {
    auto app_dir = platform::app_data_dir();
    assets::ServeContext context;
    context.csp = config::build_app_config(app_dir ? *app_dir : std::filesystem::path(), lib::home_dir()).csp;

    return [context = std::move(context)](const HttpRequest& request) -> std::optional<HttpResponse> {
        static const assets::AssetTable table(assets::embedded_files());
        auto res = assets::serve_asset(table, request.path, context);
        if (!res) {
            if (res.error().kind() == AppError::Kind::NotFound) return std::nullopt;
            // Only the entropy source can fail here, and a page without fresh nonces must not be served.
            std::fprintf(stderr, "cannot serve %s: %s\n", request.path.c_str(), res.error().message().c_str());
            std::abort();
        }
        HttpResponse out{200, res->content_type, request.method == "HEAD" ? std::string() : std::move(res->body), {}};
        if (!res->csp.empty()) out.headers.emplace_back("Content-Security-Policy", res->csp);
        return out;
    };
}

}  // namespace quorvex::web
