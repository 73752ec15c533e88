#include "x11_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>

namespace {

Window find_window(Display* d, Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

double Shot::variety() const {
    std::map<unsigned, std::size_t> counts;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) ++counts[(rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]];
    std::size_t top = 0;
    for (auto& [colour, n] : counts) top = std::max(top, n);
    const std::size_t total = rgb.size() / 3;
    return total ? 1.0 - static_cast<double>(top) / static_cast<double>(total) : 0.0;
}

X11Display::~X11Display() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool X11Display::open(const std::string& name) {
    if (!display_) display_ = XOpenDisplay(name.c_str());
    return display_ != nullptr;
}

unsigned long X11Display::find_window(const std::string& title) {
    auto* d = static_cast<Display*>(display_);
    return ::find_window(d, DefaultRootWindow(d), title);
}

Shot X11Display::capture(unsigned long window) {
    auto* d = static_cast<Display*>(display_);
    const Window w = window;
    XWindowAttributes attr;
    XGetWindowAttributes(d, w, &attr);
    Shot shot{attr.width, attr.height, {}};
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attr.width), static_cast<unsigned>(attr.height), AllPlanes, ZPixmap);
    if (!image) return {};
    shot.rgb.reserve(static_cast<std::size_t>(attr.width * attr.height * 3));
    for (int y = 0; y < attr.height; ++y) {
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            shot.rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
            shot.rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
            shot.rgb.push_back(static_cast<unsigned char>(p & 0xff));
        }
    }
    XDestroyImage(image);
    return shot;
}

