#pragma once
// The life of the desktop process: logger, invoke key, plugins, configuration on its own
// thread, the window, the start-up step and the event loop. Does not return.
namespace quorvex::shell {

[[noreturn]] void run();

}  // namespace quorvex::shell
