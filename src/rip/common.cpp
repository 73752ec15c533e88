#include "rip/common.h"

#include <array>

#include "base/record.h"

namespace quorvex::rip {
namespace {
// The records' own names, so that payload headers and results cannot drift apart.
constexpr const auto& role_names = json::EnumTraits<InkRole>::names;
}  // namespace

std::string_view ink_role_name(InkRole role) {
    return role_names[static_cast<std::size_t>(role)];
}

std::optional<InkRole> ink_role_from_name(std::string_view name) {
    for (std::size_t i = 0; i < role_names.size(); ++i) {
        if (role_names[i] == name) return static_cast<InkRole>(i);
    }
    return std::nullopt;
}

}  // namespace quorvex::rip
