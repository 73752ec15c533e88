#pragma once
// The service and records of the generated commands under test.
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace quorvex::commands::every_kind {

enum class Shade { Light, Dark };

struct Swatch {
    std::string name;
    std::optional<Shade> shade;
    std::vector<double> levels;
};

// Counts the calls that reached a handler.
struct KindsService {
    int calls = 0;
};

}  // namespace quorvex::commands::every_kind

template <>
struct quorvex::json::EnumTraits<quorvex::commands::every_kind::Shade> {
    static constexpr std::array<std::string_view, 2> names{"LIGHT", "DARK"};
};

template <>
struct quorvex::json::RecordTraits<quorvex::commands::every_kind::Swatch> {
    using S = quorvex::commands::every_kind::Swatch;
    static constexpr std::string_view name = "Swatch";
    static constexpr auto fields =
        std::make_tuple(field("name", &S::name), field("shade", &S::shade, omit_if_none),
                        field("levels", &S::levels, default_if_missing));
};
