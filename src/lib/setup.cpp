#include "lib/setup.h"

#include <filesystem>

#include "base/log.h"
#include "platform/paths.h"
#include "state/panic.h"

namespace quorvex::lib {

Status setup_app(state::App& app) {
    auto dir = platform::app_data_dir();
    if (!dir) return fail(dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return fail(AppError::io(ec));
    state::install_panic_hook(app, *dir);
    return {};
}

std::function<std::optional<web::HttpResponse>(const web::HttpRequest&)> web_asset_handler() { return {}; }

}  // namespace quorvex::lib
