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

#include "desktop_process.h"
#include "testing/temp_dir.h"
#include "x11_display.h"

namespace {

using namespace quorvex::desktop_test;

TEST(DesktopWindow, TheFrontEndRunsInTheWindowAndCallsTheBackEnd) {
    Child xvfb;
    std::string problem;
    auto display_name = start_xvfb(xvfb, problem);
    if (!display_name) GTEST_SKIP() << "/usr/bin/Xvfb is not installed: install Debian's xvfb";
    ASSERT_TRUE(problem.empty()) << problem;
    X11Display display;
    ASSERT_TRUE(display.open(*display_name))
        << "Xvfb reported display " << *display_name << " but it does not answer";

    quorvex::testing::TempDir data;
    int log_pipe[2];
    ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
    Child app;
    const bool started = app.start(
        {QUORVEX_BIN},
        {"DISPLAY=" + *display_name, "HOME=" + data.path().string(), "XDG_DATA_HOME=" + data.path().string(),
         "XDG_CACHE_HOME=" + (data / "cache").string(), "GDK_BACKEND=x11", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
         "LIBGL_ALWAYS_SOFTWARE=1", "QUORVEX_LOG=info,quorvex::shell=debug", "QUORVEX_LOG_STYLE=never"},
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
    // The desktop entry's StartupWMClass names the window's instance, by which the dock and the
    // task switcher put the window under the menu entry's icon.
    EXPECT_EQ(display.wm_class(window).first, QUORVEX_STARTUP_WM_CLASS);
    const Shot shot = display.capture(window);
    EXPECT_GE(shot.width, 1180) << "the window keeps its minimum width";
    EXPECT_GE(shot.height, 760);
    EXPECT_TRUE(app.running()) << "quorvex is still running";

    if (const char* out = std::getenv("QUORVEX_SCREENSHOT"); out && *out && !shot.rgb.empty()) {
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width, shot.height,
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
