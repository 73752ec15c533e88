// The stored hardware inspection's reader on arbitrary text, then its writers and the text
// report: refuse or accept without crashing, and what it accepts writes back, compact and
// indented, to text that reads to the same record, the compact text byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/record.h"
#include "discovery/hardware.h"
#include "discovery/inspection_text.h"

using namespace quorvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = json::from_text<discovery::HardwareInspection>(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const std::string compact = json::to_text(*value);
    const auto again = json::from_text<discovery::HardwareInspection>(compact);
    if (!again || !(*again == *value) || json::to_text(*again) != compact) std::abort();
    const auto indented = json::from_text<discovery::HardwareInspection>(json::to_pretty_text(*value));
    if (!indented || !(*indented == *value)) std::abort();
    const std::string text = discovery::render_hardware_inspection_text(*value);
    if (text.empty() || text.back() != '\n') std::abort();
    return 0;
}
