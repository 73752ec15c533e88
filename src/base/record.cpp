#include "base/record.h"

namespace quorvex::json {

std::string one_of(const std::string_view* names, std::size_t count) {
    auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (count == 0) return "there are no variants";
    if (count == 1) return quoted(names[0]);
    if (count == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += quoted(names[i]);
    }
    return out;
}

}  // namespace quorvex::json
