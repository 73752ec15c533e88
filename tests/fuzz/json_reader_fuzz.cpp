// libFuzzer target: the strict JSON reader and the record reader must refuse or accept any
// input without crashing or leaking, and what they accept must survive a write and re-read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "base/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto node = quorvex::json::parse_node(text);
    if (!node) return 0;
    const std::string written = quorvex::json::write(quorvex::json::to_value(*node));
    auto again = quorvex::json::parse(written);
    if (!again || quorvex::json::write(*again) != written) std::abort();
    (void)quorvex::json::from_node<std::vector<std::uint8_t>>(*node);
    (void)quorvex::json::from_text<std::vector<std::string>>(text);
    return 0;
}
