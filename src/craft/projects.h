#pragma once
// The checks of a craft project's save. The project's two JSON texts belong to the front end: they
// are only tested here, never re-encoded, so what is stored is byte for byte what was sent.
#include <cstdint>
#include <string_view>

#include "base/app_error.h"
#include "base/z85.h"
#include "models/craft.h"

namespace quorvex::craft {

// The largest document or settings text a project may hold, in bytes (20 MiB).
inline constexpr std::uint64_t max_project_json_bytes = 20971520;

// `text` must be at most `max_project_json_bytes` long and be exactly one JSON object, with only
// space, tab, line feed and carriage return around it. Otherwise InvalidInput naming the field by
// `label` ("document", "metadata") and ending "Nothing was saved.". Nesting deeper than the strict
// reader's limit is refused as not valid JSON: a document of nothing but brackets must not take
// the delivering thread's stack with it. The text is checked without being parsed into a tree:
// beside the text, the check holds one node per level of nesting, whatever the text holds.
Status check_project_json(std::string_view label, std::string_view text);

// Cleans and checks `project` in place in the order a save runs them (its id, its name, then the
// document and the settings) or fails with InvalidInput; true when it had no id and got a new one
// from `fill`. Its times are left for the save to set.
Result<bool> validate_craft_project(models::StoredCraftProject& project, RandomFill fill = &os_random);

}  // namespace quorvex::craft
