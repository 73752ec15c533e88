// Starts the real `quorvex` on a private Xvfb display, finds its window by title and checks a
// screenshot of it. Skips only where no X server can start. QUORVEX_SCREENSHOT names a PNG file
// to keep the screenshot in.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "x11_display.h"

namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, int keep_fd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (const auto& e : env_extra) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (keep_fd < 0) dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Starts Xvfb on a free display it picks itself; the display name, or none.
std::optional<std::string> start_xvfb(Child& xvfb) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    xvfb.pid = fork();
    if (xvfb.pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
}

TEST(DesktopWindow, StartsUnderXvfbAndShowsTheFrontEnd) {
    Child xvfb;
    auto display_name = start_xvfb(xvfb);
    if (!display_name) GTEST_SKIP() << "no X server could start here (/usr/bin/Xvfb missing or failed): install Debian's xvfb";
    X11Display display;
    for (int i = 0; i < 50 && !display.open(*display_name); ++i) std::this_thread::sleep_for(100ms);
    if (!display.is_open()) GTEST_SKIP() << "Xvfb started but its display " << *display_name << " did not answer";

    quorvex::testing::TempDir data;
    Child app;
    app.pid = spawn({QUORVEX_BIN}, {"DISPLAY=" + *display_name, "XDG_DATA_HOME=" + data.path().string(), "GDK_BACKEND=x11",
                                    "WEBKIT_DISABLE_DMABUF_RENDERER=1", "LIBGL_ALWAYS_SOFTWARE=1"});

    unsigned long window = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!window && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(waitpid(app.pid, nullptr, WNOHANG), 0) << "quorvex ended before showing its window";
        window = display.find_window("Quorvex Redozu Vizera");
    }
    ASSERT_NE(window, 0u) << "no window titled \"Quorvex Redozu Vizera\" within 30 s";

    // The page paints over a few seconds (web process start, splash, front end); wait for detail.
    Shot shot;
    const auto paint_deadline = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(1s);
        shot = display.capture(window);
    } while (shot.variety() < 0.02 && std::chrono::steady_clock::now() < paint_deadline);
    std::this_thread::sleep_for(8s);  // the launch splash stays at least 6 s, then hands over
    shot = display.capture(window);

    EXPECT_GE(shot.width, 1180) << "the window keeps its minimum width";
    EXPECT_GE(shot.height, 760);
    EXPECT_GT(shot.variety(), 0.02) << "the window looks blank";
    EXPECT_EQ(waitpid(app.pid, nullptr, WNOHANG), 0) << "quorvex is still running";

    if (const char* out = std::getenv("QUORVEX_SCREENSHOT"); out && *out && !shot.rgb.empty()) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height,
                                                     shot.width * 3, nullptr, nullptr);
        GError* error = nullptr;
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, out, "png", &error, nullptr)) << (error ? error->message : "");
        if (error) g_error_free(error);
        g_object_unref(pixbuf);
    }
    app.stop();
}

}  // namespace
