#pragma once
// The life of the desktop process: logger, invoke key, plugins, configuration on its own
// thread, the window, the start-up step and the event loop. Does not return.
#include <optional>

#include "config/app_config.h"

namespace quorvex::shell {

// What a build for tests changes in the shipped shell; the shipped program passes nothing.
struct RunOptions {
    // The updater's feed (endpoints and key) in place of the build's, with plain HTTP to
    // 127.0.0.1 accepted for it: a local signed feed stands in for the release server.
    std::optional<config::UpdaterConfig> update_feed;
};

[[noreturn]] void run(const RunOptions& options = {});

}  // namespace quorvex::shell
