#pragma once
// The allow-list of the shell's own operations ("plugin:<area>|<operation>") that the page may
// call. The program's commands are not in it: they go to the dispatcher without a lookup.
#include <span>
#include <string_view>

#include "base/app_error.h"

namespace quorvex::config {

// The granted operations, sorted by name. One capability: the window "main", local content.
std::span<const std::string_view> granted_operations();

// Whether `name` names one of the shell's operations rather than a program command.
bool is_shell_operation(std::string_view name);

// Allows a call of shell operation `name` from the window labelled `window_label`, coming from
// the embedded content (`local_content`) or not. Refusal text: "Command <name> not allowed by ACL".
Status check_shell_operation(std::string_view name, std::string_view window_label, bool local_content);

}  // namespace quorvex::config
