// The Marlin reply classifier and the three report parsers on arbitrary lines: never a crash,
// and the parsers agree with each other where their rules overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "protocol/marlin.h"

using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const MarlinReply reply = parse_marlin_reply_line(line);
    const auto position = parse_position_report(line);
    const auto temperatures = parse_temperature_report(line);
    (void)parse_sd_progress(line);
    // A position line is never a temperature report, and a report always holds a heater.
    if (position && temperatures) std::abort();
    if (temperatures && temperatures->heaters.empty()) std::abort();
    if (std::holds_alternative<marlin::Temperatures>(reply) && !temperatures) std::abort();
    return 0;
}
