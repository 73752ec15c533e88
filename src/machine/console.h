#pragma once
// What a console line typed by the operator would do on a GRBL controller: nothing hazardous, or
// move the head, light the laser, or rewrite the controller's stored settings. Pure.
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::machine {

enum class ConsoleHazardKind { Motion, LaserPower, FirmwareWrite };

struct ConsoleHazard {
    ConsoleHazardKind kind;
    std::string explanation;
};

// "MOTION", "LASER POWER", "FIRMWARE WRITE".
std::string_view console_hazard_label(ConsoleHazardKind kind);

// None for a harmless line. Comments are removed first, as the job's extent check does.
std::optional<ConsoleHazard> classify_console_line(std::string_view line);

}  // namespace quorvex::machine
