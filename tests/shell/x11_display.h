#pragma once
// The few Xlib calls the window test needs, kept out of the test file: Xlib's macros (None,
// Status, Bool) clash with GoogleTest's names.
#include <string>
#include <utility>
#include <vector>

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows top to bottom
};

class X11Display {
public:
    X11Display() = default;
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;
    bool open(const std::string& name);
    bool is_open() const { return display_ != nullptr; }
    // The first window whose name is `title`, searching from the root; 0 when none.
    unsigned long find_window(const std::string& title);
    Shot capture(unsigned long window);
    // The window's WM_CLASS: its instance name and its class name (empty when it has none).
    std::pair<std::string, std::string> wm_class(unsigned long window);
    // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    bool request_close(unsigned long window);

private:
    void* display_ = nullptr;
};
