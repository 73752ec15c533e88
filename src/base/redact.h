#pragma once
// Masks what a diagnostic line must not carry off the machine: quoted texts and absolute or
// home paths. Relative paths ("src/rip/pipeline.cpp") stay. Safe from any thread.
#include <string>
#include <string_view>

namespace quorvex {

std::string redact_diagnostic_text(std::string_view text);

// Replaces each path into a user's folder ("/Users/…", "/home/…", "/root/…", "~/…" or a drive
// letter's "C:\…", running to the next white space or quote) by "[path removed]", for texts that
// leave the machine in a report. One compiled pattern, shared by every caller.
std::string redact_user_paths(std::string_view text);

}  // namespace quorvex
