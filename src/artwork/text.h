#pragma once
// Small text helpers for file names, paths and messages of the artwork store: UTF-8 checks,
// Unicode white-space trimming and the plain decimal form of reals used in messages.
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace quorvex::artwork {

using quorvex::is_valid_utf8;
using quorvex::lossy_utf8;
using quorvex::trim_unicode_whitespace;

// The last normal component of a slash-separated path ("." parts and trailing slashes are
// ignored); nullopt when there is none or it is "..".
std::optional<std::string_view> last_path_component(std::string_view path);
// The text after the last "." of the last component, nullopt when the component has no dot, its
// only dot is its first character, or it is "..". Not lower-cased, not checked for UTF-8.
std::optional<std::string_view> path_extension(std::string_view path);
std::string ascii_lower(std::string_view text);
bool is_hex_digest(std::string_view text);  // exactly 64 ASCII hex digits, either case

}  // namespace quorvex::artwork
