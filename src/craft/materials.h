#pragma once
// The checks of a craft material's save, in the order the save runs them; the first failure is
// the reply and nothing is written.
#include <optional>
#include <string>

#include "base/app_error.h"
#include "base/z85.h"
#include "models/craft.h"

namespace quorvex::craft {

// Notes and settings notes may run to 20000 characters; the other texts to 200.
inline constexpr std::size_t max_notes_chars = 20000;

// Cleans every field of `material` in place (texts trimmed, colour in lower case, tool ids trimmed
// without repeats, the first of each kept in place) or fails with InvalidInput; true when the
// material had no id and got a new one from `fill`. Its times are left for the save to set.
Result<bool> validate_craft_material(models::CraftMaterial& material, RandomFill fill = &os_random);

// A swatch colour: none for absent, empty or blank; otherwise "#rrggbb" (either case, white space
// around it trimmed) in lower case, else InvalidInput repeating the trimmed text.
Result<std::optional<std::string>> check_hex_colour(const std::optional<std::string>& value);

}  // namespace quorvex::craft
