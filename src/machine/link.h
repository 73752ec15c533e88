#pragma once
// The machine link interface: one open connection to a controller (a serial port or a simulated
// controller). Its owner holds it behind a lock (a machine entry's, or the 3D-printer link's);
// the link has no lock and no thread of its own. Dropping it closes the device.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"

namespace quorvex::machine {

class MachineLink {
public:
    virtual ~MachineLink() = default;
    // One GRBL command line; the link adds exactly one line feed.
    virtual Status write_line(std::string_view line) = 0;
    // One Marlin command line; the link adds exactly one line feed.
    virtual Status write_marlin_line(std::string_view line) = 0;
    // One GRBL real-time byte, no line end.
    virtual Status write_realtime(std::uint8_t byte) = 0;
    // The complete lines received since the last call, oldest first; never an empty line.
    virtual Result<std::vector<std::string>> take_lines() = 0;
    virtual bool is_simulation() const = 0;
    // A label for messages and logs.
    virtual std::string describe() const = 0;
    // True once the device went away (hung up, unplugged): every later read or write fails too,
    // so the owner closes the link instead of waiting on it.
    virtual bool is_lost() const { return false; }
};

}  // namespace quorvex::machine
