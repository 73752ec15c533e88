/*
 * Turns a comma-separated filter into directives and keeps a registry of named spdlog loggers
 * whose levels follow from them. Text passes through parse_directives into install, which stores
 * the result, builds one shared sink and updates the loggers already registered; get creates
 * further loggers on demand from the same state. Calling get before install also works, with level
 * info and automatic colour.
 */
#include "base/log.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include <spdlog/sinks/ansicolor_sink.h>

#include "base/text.h"

namespace quorvex::log {
namespace {

// The mutex guards the other fields; install, get and any_enabled hold it for their whole run.
struct LoggerState {
    std::mutex mutex;
    std::vector<Directive> directives{{"", spdlog::level::info}};
    spdlog::sink_ptr sink;
    // The transparent comparator lets get look up a string_view without building a string first.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    bool installed = false;
};

LoggerState& state() {
    // Built on first call, so a logger can be requested even while other globals are still being
    // initialised.
    static LoggerState s;
    return s;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
    const std::string lower = ascii_lower(text);
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn" || lower == "warning") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

spdlog::sink_ptr make_sink(Style style) {
    auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
        style == Style::Always  ? spdlog::color_mode::always
        : style == Style::Never ? spdlog::color_mode::never
                                : spdlog::color_mode::automatic);
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v");
    return sink;
}

}  // namespace

std::vector<Directive> parse_directives(std::string_view text) {
    std::vector<Directive> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view entry = trim(text.substr(0, comma));
        // With no comma left the text must become empty to end the loop: npos + 1 wraps to 0 and
        // would parse the same text again forever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty()) continue;
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(entry)) {
                out.push_back({"", *level});
            } else {
                // A bare module path enables everything of it.
                out.push_back({std::string(entry), spdlog::level::trace});
            }
            continue;
        }
        if (auto level = parse_level(trim(entry.substr(eq + 1)))) {
            out.push_back({std::string(trim(entry.substr(0, eq))), *level});
        }
    }
    return out;
}

// The "::" check keeps matches on module boundaries: "quorvex::state" covers "quorvex::state::db"
// but not "quorvex::statement".
spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target) {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        if (d.target.empty()) {
            // A bare level is only a fallback: its empty target has length 0, so a matching module
            // replaces it whatever the order.
            if (!best) best = &d;
            continue;
        }
        // A directive's target matches its module and every module under it.
        bool matches = target == d.target ||
                       (target.size() > d.target.size() && target.substr(0, d.target.size()) == d.target &&
                        target.substr(d.target.size(), 2) == "::");
        // With <=, the later of two directives for the same target wins.
        if (matches && (!best || best->target.size() <= d.target.size())) best = &d;
    }
    if (best) return best->level;
    // A non-empty list without a match silences the target: "quorvex::state=debug" alone turns
    // "quorvex::rip" off.
    return directives.empty() ? spdlog::level::info : spdlog::level::off;
}

Style parse_style(std::string_view text) {
    if (text == "always") return Style::Always;
    if (text == "never") return Style::Never;
    return Style::Auto;
}

void install(std::vector<Directive> directives, Style style) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A filter such as "a=loud" parses to no directives, and ends up here as plain info.
    if (directives.empty()) directives.push_back({"", spdlog::level::info});
    s.directives = std::move(directives);
    s.sink = make_sink(style);
    // Callers may still hold these shared loggers, so they are changed in place rather than
    // replaced.
    for (auto& [name, logger] : s.loggers) {
        logger->sinks().clear();
        logger->sinks().push_back(s.sink);
        logger->set_level(level_for(s.directives, name));
    }
    s.installed = true;
}

void install_from_environment() {
    const char* filter = std::getenv("QUORVEX_LOG");
    const char* style = std::getenv("QUORVEX_LOG_STYLE");
    // An unset variable is a null pointer, which must not reach a string_view; an empty filter
    // also counts as "info".
    install(parse_directives(filter && *filter ? filter : "info"), parse_style(style ? style : ""));
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
    if (!s.sink) s.sink = make_sink(Style::Auto);
    auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sink);
    logger->set_level(level_for(s.directives, target));
    logger->flush_on(spdlog::level::warn);
    s.loggers.emplace(std::string(target), logger);
    return logger;
}

bool any_enabled() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& d : s.directives) {
        if (d.level != spdlog::level::off) return true;
    }
    return false;
}

}  // namespace quorvex::log
