// libFuzzer target: the strict Base64 reader of a project's embedded artwork must refuse or
// accept any text without crashing, and what it accepts must encode back to the same bytes. What
// the exact reader of a peer's reply accepts, the strict reader accepts too, as the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto exact = quorvex::base64_decode_standard(text)) {
        auto strict = quorvex::base64_decode_strict(text);
        if (!strict || *strict != *exact) std::abort();
    }
    auto bytes = quorvex::base64_decode_strict(text);
    if (!bytes) return 0;
    auto again = quorvex::base64_decode_strict(quorvex::base64_encode(*bytes));
    if (!again || *again != *bytes) std::abort();
    return 0;
}
