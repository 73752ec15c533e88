#pragma once
// Puts this test process into a network namespace and a mount namespace of its own, so that
// nothing the test sends can leave the machine and no daemon it starts is seen outside: lo is up
// with multicast and holds 10.77.0.1/32 too; /etc/hosts and /etc/resolv.conf are private copies;
// /run is an empty tmpfs (so no tool reaches the machine's own D-Bus or Avahi sockets).
#include <filesystem>
#include <string>

namespace quorvex::netprinter::test {

inline constexpr const char* printer_address = "10.77.0.1";

// Once per process, before any thread is started (the mount namespace cannot be entered by a
// process that shares its file-system state with other threads). Empty on success; otherwise the
// reason, for a loud skip.
std::string enter_private_network();

}  // namespace quorvex::netprinter::test
