/*
 * Records a panic or crash as one line in the panic log. Reported panics and uncaught exceptions
 * go through report_panic, which also offers the line to the activity log; a fatal signal has its
 * own handler, which formats and writes its line alone. The paths share one state object behind an
 * atomic pointer, so no line is recorded until install_panic_hook has stored it.
 */
#include "state/panic.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "base/redact.h"
#include "base/time.h"
#include "state/app.h"
#include "state/app_ctx.h"

namespace quorvex::state {
namespace {

struct HookState {
    App* app = nullptr;
    // Kept as a ready string so that the signal handler need not build a path.
    std::string panic_log;  // path of "panic.log"
    std::terminate_handler previous = nullptr;
};

std::atomic<HookState*> hook{nullptr};

void append_to_file(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string data = line + "\n";
    // One write per line keeps lines of concurrent panics whole.
    [[maybe_unused]] ssize_t n = ::write(fd, data.data(), data.size());
    ::close(fd);
}

// Rethrowing is how the exception's type is found. has_message separates an exception with an
// empty text from one that is not a std::exception, or from no exception at all.
std::string current_exception_text(bool& has_message) {
    has_message = false;
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            has_message = true;
            return ex.what();
        } catch (...) {
        }
    }
    return {};
}

void on_terminate() {
    bool has_message = false;
    std::string message = current_exception_text(has_message);
    std::fprintf(stderr, "thread panicked: %s\n", has_message ? message.c_str() : "uncaught exception");
    report_panic("uncaught exception", message, has_message);
    // SIGABRT is not among the signals hooked below, so this abort does not add a second line.
    std::abort();
}

// Writes its line, then restores the default action and raises the signal again, so the process
// still ends by that signal.
void on_signal(int sig) {
    // Only async-signal-safe work here: the line is built without allocation where possible,
    // and the file write uses plain system calls.
    HookState* s = hook.load();
    if (s) {
        char line[256];
        const char* name = sig == SIGSEGV  ? "SIGSEGV"
                           : sig == SIGBUS ? "SIGBUS"
                           : sig == SIGFPE ? "SIGFPE"
                           : sig == SIGILL ? "SIGILL"
                                           : "SIGABRT";
        // The time from the clock and civil-from-days arithmetic: no locale, no allocation.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        long long days = ts.tv_sec / 86400, secs = ts.tv_sec % 86400;
        // Years are counted from March, which puts the leap day last. Day 0 gives z 719468, era 4,
        // doe 135080, yoe 369, doy 306 and mp 10, hence d 1, m 1 and y 1970.
        long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
        long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9,
                  y = yoe + era * 400 + (m <= 2);
        int n =
            std::snprintf(line, sizeof line,
                          "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld+00:00 panic: panicked at signal: %s\n",
                          y, m, d, secs / 3600, secs / 60 % 60, secs % 60, name);
        int fd = ::open(s->panic_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0 && n > 0) {
            [[maybe_unused]] ssize_t w = ::write(fd, line, static_cast<std::size_t>(n));
            ::close(fd);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

std::string panic_line(std::string_view location, std::string_view message, bool has_message) {
    std::string text = fmt::format("panicked at {}", location);
    if (has_message) {
        text += ":\n";
        text += message;
    }
    // Done after the message is joined on, so "bad\nrow" at a.cpp:3 becomes "panicked at a.cpp:3:
    // bad row" and the entry stays on one line.
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return now_rfc3339() + " panic: " + redact_diagnostic_text(text);
}

void report_panic(std::string_view location, std::string_view message, bool has_message) {
    HookState* s = hook.load();
    if (!s) return;
    std::string line = panic_line(location, message, has_message);
    if (s->app) {
        // Does not wait for the lock: if it is held, the line is left out here and still goes to
        // the file.
        if (ActivityLog* log = s->app->activity_log.load()) log->try_push_line(line);
    }
    append_to_file(s->panic_log, line);
}

void install_panic_hook(App& app, const platform::DataLayout& layout) {
    auto* s = new HookState{&app, layout.panic_log().string(), nullptr};  // lives for the process
    s->previous = std::set_terminate(&on_terminate);
    // Stored only once the object is filled, and before the reporter and signal handlers that read
    // it are registered.
    hook.store(s);
    set_panic_reporter(
        [](std::string_view location, std::string_view message) { report_panic(location, message, true); });
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction sa {};
        sa.sa_handler = &on_signal;
        sigemptyset(&sa.sa_mask);
        // The default action returns as the handler starts, so a repeat of the same fault inside
        // it cannot loop.
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace quorvex::state
