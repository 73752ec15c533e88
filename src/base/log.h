#pragma once
// The one process logger. Records go to standard error, one line each, through one spdlog
// logger per module path ("quorvex::rip::pipeline").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace quorvex::log {

enum class Style { Auto, Always, Never };

struct Directive {
    std::string target;  // empty: every target
    spdlog::level::level_enum level;
};

// Parses "info" or "quorvex::state=debug,warn". Unknown levels and empty entries are skipped.
std::vector<Directive> parse_directives(std::string_view text);
// The level a target gets: the longest matching target prefix wins, else the bare level, else info.
spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target);
Style parse_style(std::string_view text);

// Installs the process logger once from QUORVEX_LOG (filter, default "info") and
// QUORVEX_LOG_STYLE ("always", "never", otherwise colour only on a terminal).
void install_from_environment();
// Same, with explicit settings (tests).
void install(std::vector<Directive> directives, Style style);

// The logger of a module path, e.g. get("quorvex::state"). Safe from every thread.
std::shared_ptr<spdlog::logger> get(std::string_view target);
// Whether any record at all is let through (the maximum level is not off).
bool any_enabled();

}  // namespace quorvex::log
