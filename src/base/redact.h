#pragma once
// Masks what a diagnostic line must not carry off the machine: quoted texts and absolute or
// home paths. Relative paths ("src/rip/pipeline.cpp") stay. Safe from any thread.
#include <string>
#include <string_view>

namespace quorvex {

std::string redact_diagnostic_text(std::string_view text);

}  // namespace quorvex
