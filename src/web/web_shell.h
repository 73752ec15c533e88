#pragma once
// Runs the loopback shell until SIGINT/SIGTERM or an exit request: logger, invoke key,
// start-up step, dispatcher, HTTP server. Prints one line when ready:
//   quorvex-web listening on http://127.0.0.1:PORT key=KEY
// The USB printers are opened through `openers` (libusb unless a test build says otherwise).
#include "printer/manager.h"

namespace quorvex::web {

int run_web_shell(const printer::UsbLinkOpeners& openers = printer::program_usb_openers());

}  // namespace quorvex::web
