#pragma once
// Stopping the process on a fault it must not go on with: a failed invariant, or a platform
// service that cannot do its one job (an entropy source that gives no bytes). The message goes
// to standard error and to the installed reporter (the panic log, once start-up installs it),
// then the process aborts.
#include <string_view>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace quorvex {

// Receives each panic's location ("file:line:column") and message before the process aborts.
using PanicReporter = void (*)(std::string_view location, std::string_view message);
void set_panic_reporter(PanicReporter reporter);

#ifdef __cpp_lib_source_location
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());
#else
// clang 14 with libstdc++ 12 has no std::source_location; its builtins give the same call site.
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE(), int column = __builtin_COLUMN());
#endif

}  // namespace quorvex
