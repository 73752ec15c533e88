#pragma once
// The panic log: a programming error (an uncaught exception, a failed invariant, a crash
// signal) on any thread leaves one redacted line in "panic.log" in the data directory and in
// the activity log. The hook never waits for a lock.
#include <filesystem>
#include <string>
#include <string_view>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace quorvex::state {

struct App;

// Installs the hook for the rest of the process (terminate handler and crash signals).
void install_panic_hook(App& app, const std::filesystem::path& data_dir);

// The redacted line written for a panic at `location` with text `message` (no line feed).
std::string panic_line(std::string_view location, std::string_view message, bool has_message = true);

// Reports a programming error through the hook, then aborts.
#ifdef __cpp_lib_source_location
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());
#else
// clang 14 with libstdc++ 12 has no std::source_location; its builtins give the same call site.
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                        int column = __builtin_COLUMN());
#endif

// Writes a panic through the installed hook without ending the process (used by workers that
// caught one, and by tests).
void report_panic(std::string_view location, std::string_view message, bool has_message = true);

}  // namespace quorvex::state
