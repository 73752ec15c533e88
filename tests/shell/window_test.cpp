// Starts the real `quorvex` on a private Xvfb display and waits until the front end, running in
// the window's web view, calls a command through the WebKit message bridge (seen in the shell's
// debug log). Then checks the window by title and size. Skips only where Xvfb is not installed.
// QUORVEX_SCREENSHOT names a PNG file to keep a screenshot of the window in.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "x11_display.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only ends a run that hangs; nothing here measures how fast the program is.
constexpr auto overall_limit = 120s;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A child process watched through a pidfd, so that its end is an event to wait for.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    ~Child() { stop(); }
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, int stderr_fd) {
        pid = fork();
        if (pid == 0) {
            for (const auto& e : env_extra) putenv(const_cast<char*>(e.c_str()));
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(stderr_fd >= 0 ? stderr_fd : null, 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid < 0) return false;
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        return pidfd >= 0;
    }
    bool running() const {
        pollfd p{pidfd, POLLIN, 0};
        return pidfd >= 0 && poll(&p, 1, 0) == 0;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd < 0 || poll(&p, 1, 10'000) != 1) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (pidfd >= 0) close(pidfd);
        pid = -1;
        pidfd = -1;
    }
};

// Starts Xvfb on a free display of its own choosing. Xvfb writes the display number once it
// accepts connections. Empty when Xvfb is not installed; a failed start fails the test.
std::optional<std::string> start_xvfb(Child& xvfb, std::string& problem) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "no pipe for Xvfb";
        return "";
    }
    const std::string fd = std::to_string(fds[1]);
    if (!xvfb.start({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {}, -1)) {
        problem = "Xvfb could not be started";
        return "";
    }
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + overall_limit;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, remaining_ms(deadline)) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) problem = "Xvfb started but never reported a display";
    return number.empty() ? "" : ":" + number;
}

// Reads the child's log until a line holds `wanted`, the child ends, or the overall limit passes.
// Returns the log read so far; `found` tells which.
std::string read_log_until(int fd, const Child& app, const std::string& wanted, Clock::time_point deadline,
                           bool& found) {
    std::string log;
    found = false;
    char buffer[4096];
    while (!found) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {app.pidfd, POLLIN, 0}};
        if (poll(fds, 2, remaining_ms(deadline)) <= 0) break;  // the limit passed
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;  // the child closed its log: it has ended
            log.append(buffer, static_cast<std::size_t>(n));
            found = log.find(wanted) != std::string::npos;
        } else if (fds[1].revents & POLLIN) {
            break;
        }
    }
    return log;
}

TEST(DesktopWindow, TheFrontEndRunsInTheWindowAndCallsTheBackEnd) {
    Child xvfb;
    std::string problem;
    auto display_name = start_xvfb(xvfb, problem);
    if (!display_name) GTEST_SKIP() << "/usr/bin/Xvfb is not installed: install Debian's xvfb";
    ASSERT_TRUE(problem.empty()) << problem;
    X11Display display;
    ASSERT_TRUE(display.open(*display_name)) << "Xvfb reported display " << *display_name << " but it does not answer";

    quorvex::testing::TempDir data;
    int log_pipe[2];
    ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
    Child app;
    const bool started =
        app.start({QUORVEX_BIN},
                  {"DISPLAY=" + *display_name, "HOME=" + data.path().string(), "XDG_DATA_HOME=" + data.path().string(),
                   "XDG_CACHE_HOME=" + (data / "cache").string(), "GDK_BACKEND=x11",
                   "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1",
                   "QUORVEX_LOG=info,quorvex::shell=debug", "QUORVEX_LOG_STYLE=never"},
                  log_pipe[1]);
    close(log_pipe[1]);
    ASSERT_TRUE(started) << "quorvex could not be started";

    // "list_presets" is one of the front end's start-up reads: it arrives only when the bundle
    // has loaded, run and reached the back end through the bridge with the window's invoke key.
    bool found = false;
    const std::string log = read_log_until(log_pipe[0], app, "command list_presets from the web view",
                                           Clock::now() + overall_limit, found);
    ASSERT_TRUE(found) << (app.running() ? "no call from the front end before the overall limit"
                                         : "quorvex ended before its front end called it")
                       << "; its log:\n"
                       << log;
    EXPECT_TRUE(std::filesystem::exists(data / "com.quorvex.redozuvizera" / "quorvex.db"));

    const unsigned long window = display.find_window("Quorvex Redozu Vizera");
    ASSERT_NE(window, 0u) << "no window titled \"Quorvex Redozu Vizera\" on the display";
    const Shot shot = display.capture(window);
    EXPECT_GE(shot.width, 1180) << "the window keeps its minimum width";
    EXPECT_GE(shot.height, 760);
    EXPECT_TRUE(app.running()) << "quorvex is still running";

    if (const char* out = std::getenv("QUORVEX_SCREENSHOT"); out && *out && !shot.rgb.empty()) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height,
                                                     shot.width * 3, nullptr, nullptr);
        GError* error = nullptr;
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, out, "png", &error, nullptr)) << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(pixbuf);
    }
    app.stop();
    close(log_pipe[0]);
}

}  // namespace
