// The vendor package's text readers on arbitrary file bytes: the keyword and context lines, the
// INI keys and the INF device ids. None may crash, and each keeps its bounds: at most five
// context lines, every quoted line valid UTF-8 of at most 80 characters, INF ids unique, sorted
// and of their one shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "inspection/vendor_text.h"

using namespace quorvex;
using namespace quorvex::inspection;

namespace {

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

bool id_shape(const std::string& id) {
    if (id.size() != 21 || id.rfind("USB\\VID_", 0) != 0 || id.compare(12, 5, "&PID_") != 0) return false;
    for (std::size_t i : {8u, 9u, 10u, 11u, 17u, 18u, 19u, 20u}) {
        const char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the bytes as a file holds them
    std::size_t contexts = 0;
    for (const auto& line : keyword_detail_lines(text)) {
        if (line.rfind("context: ", 0) != 0) continue;
        ++contexts;
        const std::string_view quoted = std::string_view(line).substr(9);
        if (characters(quoted) > 80 || !is_valid_utf8(quoted)) std::abort();
    }
    if (contexts > 5) std::abort();
    if (const auto ini = ini_structure_line(text);
        ini && (ini->rfind("ini structure: ", 0) != 0 || !is_valid_utf8(*ini))) {
        std::abort();
    }
    const auto ids = inf_device_ids(text);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!id_shape(ids[i]) || (i > 0 && !(ids[i - 1] < ids[i]))) std::abort();
    }
    const std::string shown = sanitize_detail_line(text);
    if (characters(shown) > 80 || !is_valid_utf8(shown)) std::abort();
    (void)vendor_file_category(text);
    return 0;
}
