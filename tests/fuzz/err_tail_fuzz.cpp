// A tool's standard error as it arrives from the pipe, in chunks of any size: the kept tail is
// always valid UTF-8, never longer than the growth limit, and, while the whole text fits, the
// same as decoding the bytes in one piece (a character split between chunks stays one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte seeds the chunk sizes; the rest is the stream.
    unsigned step = data[0] | 1u;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    quorvex::platform::ErrTail tail;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + step % 13);
        tail.append(stream.substr(at, n));
        at += n;
        step = step * 1103515245u + 12345u;
        tail.with_text([](const std::string& text) {
            if (!quorvex::is_valid_utf8(text)) std::abort();
            if (text.size() > quorvex::platform::ErrTail::grow_limit) std::abort();
            return 0;
        });
    }
    tail.finish();
    const std::string whole = quorvex::lossy_utf8(stream);
    tail.with_text([&](const std::string& text) {
        if (!quorvex::is_valid_utf8(text)) std::abort();
        if (whole.size() <= quorvex::platform::ErrTail::grow_limit && text != whole) std::abort();
        return 0;
    });
    return 0;
}
