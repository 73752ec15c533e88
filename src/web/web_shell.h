#pragma once
// Runs the loopback shell until SIGINT/SIGTERM or an exit request: logger, invoke key,
// start-up step, dispatcher, HTTP server. Prints one line when ready:
//   quorvex-web listening on http://127.0.0.1:PORT key=KEY
namespace quorvex::web {

int run_web_shell();

}  // namespace quorvex::web
