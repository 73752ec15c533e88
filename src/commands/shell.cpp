// The shell's own commands: "exit_app" ends the application, "quit_ack" acknowledges a quit
// request so the quit watchdog stands down.
#include "commands/shell.gen.h"
#include "state/app.h"

namespace quorvex::commands {

Status exit_app(state::App& app, ExitAppArgs) {
    if (!app.shell) return fail(AppError::message("the application handle is not available"));
    app.shell->request_exit(0);
    return {};
}

Status quit_ack(state::App& app, QuitAckArgs) {
    app.quit_acknowledged.exchange(true, std::memory_order_seq_cst);
    return {};
}

}  // namespace quorvex::commands
