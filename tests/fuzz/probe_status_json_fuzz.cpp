// The stored status reader on arbitrary text: refuse or accept without crashing, and what it
// accepts writes back to text that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/probe_status.h"

using namespace quorvex::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = probe_status_from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    const auto again = probe_status_from_json(probe_status_to_json(*value));
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
