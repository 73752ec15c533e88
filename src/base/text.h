#pragma once
// Small text helpers for file names, paths and messages: the last component and extension of a
// slash-separated path, ASCII lower case, the hex digest check.
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// The last normal component of a slash-separated path ("." parts and trailing slashes are
// ignored); nullopt when there is none or it is "..".
std::optional<std::string_view> last_path_component(std::string_view path);
// The text after the last "." of the last component, nullopt when the component has no dot, its
// only dot is its first character, or it is "..". Not lower-cased, not checked for UTF-8.
std::optional<std::string_view> path_extension(std::string_view path);
// `text` with A-Z made a-z; every other byte (UTF-8 included) as it is.
std::string ascii_lower(std::string_view text);
bool is_hex_digest(std::string_view text);  // exactly 64 ASCII hex digits, either case
// `text` with every occurrence of `what` (not empty) replaced by `with`, left to right; a
// replacement is not searched again.
std::string replace_all(std::string text, std::string_view what, std::string_view with);

}  // namespace quorvex
