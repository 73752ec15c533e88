/*
 * Builds two request handlers: one answers from the files embedded in the program, the other from
 * files on disk within the configured asset scope. Each factory computes the app configuration
 * when called and moves the one part it needs, policy or scope, into the returned lambda, so a
 * handler keeps those values for its whole life. Both answer HEAD with GET's status and headers
 * but an empty body.
 */
#include "web/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "assets/asset_handler.h"
#include "config/app_config.h"
#include "config/asset_file.h"
#include "lib/setup.h"
#include "platform/paths.h"

namespace quorvex::web {

AssetHandler front_end_files() {
    auto app_dir = platform::app_data_dir();
    assets::ServeContext context;
    context.csp =
        config::build_app_config(app_dir ? *app_dir : std::filesystem::path(), platform::home_dir()).csp;

    return [context = std::move(context)](const HttpRequest& request) -> std::optional<HttpResponse> {
        // Built on the first request and then shared by every later one; C++ makes this
        // initialization safe when several threads arrive together.
        static const assets::AssetTable table(assets::embedded_files());
        auto res = assets::serve_asset(table, request.path, context);
        if (!res) {
            if (res.error().kind() == AppError::Kind::NotFound) return std::nullopt;
            // Only the entropy source can fail here, and a page without fresh nonces must not be served.
            std::fprintf(stderr, "cannot serve %s: %s\n", request.path.c_str(),
                         res.error().message().c_str());
            std::abort();
        }
        HttpResponse out{
            200, res->content_type, request.method == "HEAD" ? std::string() : std::move(res->body), {}};
        if (!res->csp.empty()) out.headers.emplace_back("Content-Security-Policy", res->csp);
        return out;
    };
}

AssetHandler data_folder_files() {
    auto app_dir = platform::app_data_dir();
    auto scope = config::build_app_config(app_dir ? *app_dir : std::filesystem::path(), platform::home_dir())
                     .asset_scope;

    // Expects a path that starts with data_file_prefix: the prefix is cut off by length alone,
    // without a comparison.
    return [scope = std::move(scope)](const HttpRequest& request) -> std::optional<HttpResponse> {
        auto plain = [](int status, std::string body) {
            return HttpResponse{status, "text/plain; charset=utf-8", std::move(body), {}};
        };
        // Keep the prefix's last "/": what follows it is an absolute path.
        const auto path = percent_decode(std::string_view(request.path).substr(data_file_prefix.size() - 1));
        // A broken escape such as "%4" or "%zz" decodes to nullopt. "%00" decodes to a NUL, at
        // which file calls taking C strings would end the name early.
        if (!path || path->find('\0') != std::string::npos) return plain(400, "malformed path");
        // Takes the decoded path, so an escaped "%2e%2e" reaches the scope check as "..".
        auto body = config::read_scoped_asset(scope, std::filesystem::path(*path));
        if (!body) {
            switch (body.error().kind()) {
                case AppError::Kind::InvalidInput:
                    return plain(403, body.error().payload());
                case AppError::Kind::NotFound:
                    return plain(404, body.error().payload());
                default:
                    return plain(500, body.error().message());
            }
        }
        // The file was already read, so HEAD reports the same 403, 404 or 500 as GET.
        HttpResponse out{200,
                         std::string(assets::content_type_for(*path)),
                         request.method == "HEAD" ? std::string() : std::move(*body),
                         {}};
        // The same path can hold a new picture after a RIP or an edit.
        out.headers.emplace_back("Cache-Control", "no-cache");
        // The type comes from the path, not the bytes; this header keeps browsers from guessing
        // another.
        out.headers.emplace_back("X-Content-Type-Options", "nosniff");
        return out;
    };
}

}  // namespace quorvex::web
