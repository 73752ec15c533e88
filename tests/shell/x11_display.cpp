/*
 * Talks to an X server through Xlib to find a window by its title, read its class and pixels, and
 * ask it to close. One connection, kept as an untyped pointer, is shared by the methods: open
 * makes it and the destructor closes it. The other calls hand that pointer straight to Xlib, so
 * open has to return true before them. Window numbers come from find_window, where 0 stands for no
 * match.
 */
#include "x11_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// Depth-first search that tests a window before its children, so the first match in tree order
// wins. The title must be equal in full, and a match that is not viewable does not stop the
// descent.
Window find_window(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = title == name;
        XFree(name);
        XWindowAttributes attr;
        // GTK names more than one X window after the title; the one on screen is wanted.
        if (match && XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // A failed query, such as for a window destroyed during the walk, counts as no match in this
    // branch.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
    // Xlib allocates the child list for the caller, and leaves it null when the window has no
    // children.
    if (children) XFree(children);
    return found;
}

}  // namespace

X11Display::~X11Display() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool X11Display::open(const std::string& name) {
    // Xlib's default error handler ends the process, which would leave Xvfb and quorvex behind.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // A second call keeps the existing connection and ignores the new name.
    if (!display_) display_ = XOpenDisplay(name.c_str());
    return display_ != nullptr;
}

unsigned long X11Display::find_window(const std::string& title) {
    auto* d = static_cast<Display*>(display_);
    return ::find_window(d, DefaultRootWindow(d), title);
}

std::pair<std::string, std::string> X11Display::wm_class(unsigned long window) {
    XClassHint hint{nullptr, nullptr};
    std::pair<std::string, std::string> out;
    if (!XGetClassHint(static_cast<Display*>(display_), window, &hint)) return out;
    if (hint.res_name) {
        out.first = hint.res_name;
        XFree(hint.res_name);
    }
    if (hint.res_class) {
        out.second = hint.res_class;
        XFree(hint.res_class);
    }
    return out;
}

Shot X11Display::capture(unsigned long window) {
    auto* d = static_cast<Display*>(display_);
    const Window w = window;
    // Read the window's area of the screen: the window itself may be unmapped for a moment.
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, w, &attr) || attr.map_state != IsViewable) return {};
    int x = 0, y = 0;
    Window child;
    const Window root = DefaultRootWindow(d);
    // Turns the window's own corner (0, 0) into root coordinates, because the pixels are read from
    // the root window.
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    XWindowAttributes screen;
    XGetWindowAttributes(d, root, &screen);
    // Clips to the screen's right and bottom edges, since XGetImage fails on an area outside it: a
    // 1180 wide window at x = 200 on a 1280 wide screen gives 1080.
    const int width = std::min(attr.width, screen.width - x),
              height = std::min(attr.height, screen.height - y);
    if (x < 0 || y < 0 || width <= 0 || height <= 0) return {};
    Shot shot{width, height, {}};
    XImage* image = XGetImage(d, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    shot.rgb.reserve(static_cast<std::size_t>(width * height * 3));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0x336699
            // is stored as 0x33, 0x66, 0x99.
            unsigned long p = XGetPixel(image, col, row);
            shot.rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
            shot.rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
            shot.rgb.push_back(static_cast<unsigned char>(p & 0xff));
        }
    }
    XDestroyImage(image);
    return shot;
}

bool X11Display::request_close(unsigned long window) {
    auto* d = static_cast<Display*>(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the payload as the longs in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // Xlib buffers requests, so without the flush the message could wait here unsent. The result
    // says only that it was sent, not that the window closed.
    XFlush(d);
    return sent;
}
