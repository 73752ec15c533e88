#pragma once
// The hardware inspection as a plain-text evidence report a technician reads: the host, the USB
// devices with their interfaces, the serial ports, the queues with their options, each candidate
// architecture with its evidence, the conclusion and the notes. Texts are written as they stand.
#include <string>

#include "discovery/hardware.h"

namespace quorvex::discovery {

// The report, every line ending in a line feed. Never fails.
std::string render_hardware_inspection_text(const HardwareInspection& inspection);

}  // namespace quorvex::discovery
