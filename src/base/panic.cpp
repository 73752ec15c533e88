#include "base/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace quorvex {
namespace {

std::atomic<PanicReporter> reporter{nullptr};

}  // namespace

void set_panic_reporter(PanicReporter r) {
    reporter.store(r);
}

#ifdef __cpp_lib_source_location
void panic(std::string_view message, std::source_location where) {
    const std::string location = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
#else
void panic(std::string_view message, const char* file, int line, int column) {
    const std::string location = fmt::format("{}:{}:{}", file, line, column);
#endif
    std::fprintf(stderr, "thread panicked at %s:\n%.*s\n", location.c_str(), static_cast<int>(message.size()),
                 message.data());
    if (PanicReporter r = reporter.load()) r(location, message);
    std::abort();
}

}  // namespace quorvex
