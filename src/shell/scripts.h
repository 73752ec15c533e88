#pragma once
// The scripts the shell injects into every page of its web view, and their policy hashes.
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::shell {

// Makes the invoke key readable by the page's bridge as window.__QUORVEX_INVOKE_KEY__.
std::string ipc_script(std::string_view invoke_key);
// Replaces window.alert (returns at once) and window.confirm (a promise of true for OK) with
// native message dialogs.
std::string dialog_script(std::string_view invoke_key);

}  // namespace quorvex::shell
