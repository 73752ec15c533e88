#pragma once
// The start-up step shared by both shells: everything that needs the data directory or the
// database is prepared here, once, before the first page is served.
#include <optional>
#include <functional>

#include "base/app_error.h"
#include "state/app.h"
#include "web/http_server.h"

namespace quorvex::lib {

Status setup_app(state::App& app);

// The loopback shell's handler for the front end's files (the embedded build once it exists).
std::function<std::optional<web::HttpResponse>(const web::HttpRequest&)> web_asset_handler();

}  // namespace quorvex::lib
