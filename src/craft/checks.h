#pragma once
// The field checks every craft record's save shares (materials, projects, owned machines), and the
// one form of id the craft commands accept. Each check gets the field's label from its caller,
// returns the cleaned value or an InvalidInput AppError whose message names the field by that
// label, and touches nothing else. Lengths are counted in Unicode scalar values, not bytes;
// trimming removes Unicode White_Space at both ends and nothing inside.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/z85.h"

namespace quorvex::craft {

// The longest name, and the longest reference id (a tool, a machine profile), in characters.
inline constexpr std::size_t max_name_chars = 200;

// True for exactly 36 characters with "-" at the 9th, 14th, 19th and 24th and lower-case hex
// digits elsewhere; version and variant digits are not looked at. Ids are never trimmed.
bool is_lowercase_uuid(std::string_view id);

// InvalidInput "Invalid <label> id \"<id>\" — expected a lowercase UUID." unless `id` is one.
Status check_lowercase_uuid(std::string_view label, std::string_view id);

// An empty `id` becomes a fresh version-4 UUID from `fill` (true: the record is new); any other
// id must pass `check_lowercase_uuid` (false: kept as given). When `fill` gives no random bytes
// the save cannot go on: a plain message naming the system's error, and `id` stays empty.
Result<bool> ensure_record_id(std::string_view label, std::string& id, RandomFill fill = &os_random);

// An id of the front end's catalogues: trimmed, not empty, at most 200 characters, without
// control characters (below U+0020, U+007F to U+009F); the trimmed id.
Result<std::string> check_reference_id(std::string_view label, std::string_view value);

// A name: trimmed, not empty, at most 200 characters; control characters are the owner's.
Result<std::string> check_required_text(std::string_view label, std::string_view value);

// Free text: trimmed, at most `limit` characters, possibly empty.
Result<std::string> check_optional_text(std::string_view label, std::string_view value, std::size_t limit);

}  // namespace quorvex::craft
