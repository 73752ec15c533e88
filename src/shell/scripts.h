#pragma once
// The shell's own script for every page of its web view (the invoke key's is lib::invoke_key_script).
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::shell {

// Replaces window.alert (returns at once) and window.confirm (a promise of true for OK) with
// native message dialogs.
std::string dialog_script(std::string_view invoke_key);

}  // namespace quorvex::shell
