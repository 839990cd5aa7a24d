/*
 * Runs an X server for the benchmark, sends it pointer and key input, and reports which
 * panel-sized windows a program shows. The constructor starts the server, connects to it and
 * claims the tray selection; the other methods share that one connection. shownPanelsOf asks the
 * server for the state now, while panelsMappedOf works through queued events and needs
 * noteMappings to have been called first. Window frames are kept between its calls, so a mapping
 * can be matched with a creation seen earlier.
 */
#include "VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <thread>

namespace lanternfig::bench {

namespace {

// A window that goes between listing it and asking about it is no error
// here: the default handler would end the benchmark (and orphan the app).
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Xlib has one error handler for the whole process, so this also covers other connections made
    // in it.
    XSetErrorHandler(ignoreErrors);
    // -displayfd 1: Xvfb picks a free number and writes it once it accepts clients.
    server_.emplace(testing::ChildProcess::start(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}));
    auto number = server_->process().readLine(std::chrono::seconds(30));
    if (!number || number->empty()) throw std::runtime_error("Xvfb -displayfd 1 gave no display number");
    name_ = ":" + *number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) throw std::runtime_error("XOpenDisplay " + name_ + " failed");
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        throw std::runtime_error("Xvfb on " + name_ + " has no XTEST");
    }
    // The tray: the owner of _NET_SYSTEM_TRAY_S0 (its dock requests are left unanswered).
    const Window root = DefaultRootWindow(display_);
    // The window is never mapped; it exists because a selection needs a window as its owner, and
    // it lasts as long as the connection.
    const Window tray = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
    // Waits until the server has handled the claim, so a program started after the constructor
    // finds the tray.
    XSync(display_, False);
}

VirtualDisplay::~VirtualDisplay() {
    // This runs before the members go, so the connection closes while the server still lives. Xlib
    // ends the process when a server vanishes under an open connection.
    if (display_) XCloseDisplay(display_);
}

void VirtualDisplay::click(int x, int y) {
    const int screen = DefaultScreen(display_);
    // A button event carries no position and lands where the pointer is, so the move must come
    // first.
    XTestFakeMotionEvent(display_, screen, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XTestFakeMotionEvent(display_, screen, DisplayWidth(display_, screen) - 1, DisplayHeight(display_, screen) - 1,
                         CurrentTime);
    XSync(display_, False);
}

void VirtualDisplay::typeInto(unsigned long window, const std::string& keysymName) {
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    // Key code 0 means that no key bears the symbol. Only the key itself is pressed below, with no
    // modifier.
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
    if (code == 0) throw std::runtime_error("no key for " + keysymName + " on " + name_);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    // The focus reaches the program before the key does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void VirtualDisplay::noteMappings() {
    // Asks for the creation, configure, map and destroy events of the root's direct children. Call
    // it before the program makes its windows: one created earlier has no frame until it is next
    // configured, and would count as 0 by 0 when mapped.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

std::vector<VirtualDisplay::Frame> VirtualDisplay::panelsMappedOf(const std::string& program) {
    // Every event the server sent until now is in the queue after this.
    XSync(display_, False);
    std::vector<Frame> mapped;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
            const auto& created = event.xcreatewindow;
            // The size is kept from creation on, because a map event carries none and a configure
            // event need not come before it.
            frames_[created.window] = {created.window, created.x, created.y, created.width, created.height};
        } else if (event.type == ConfigureNotify) {
            const auto& configured = event.xconfigure;
            frames_[configured.window] = {configured.window, configured.x, configured.y, configured.width,
                                          configured.height};
        } else if (event.type == DestroyNotify) {
            frames_.erase(event.xdestroywindow.window);
        } else if (event.type == MapNotify) {
            // Copied as it is at this point in the event order, so a later resize or destruction
            // leaves the reported frame alone. A window mapped twice is reported twice.
            const Frame frame = frames_[event.xmap.window];
            if (frame.width < minimumPanelSide || frame.height < minimumPanelSide) continue;
            XClassHint hint{};
            const bool known = XGetClassHint(display_, event.xmap.window, &hint);
            // No class hint means the window is gone or never set one; either way it counts as the
            // program's.
            const bool ours = !known || (hint.res_name && program == hint.res_name);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (ours) mapped.push_back(frame);
        }
    }
    return mapped;
}

std::vector<VirtualDisplay::Frame> VirtualDisplay::shownPanelsOf(const std::string& program) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists direct children of the root only, so the positions below are screen coordinates.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return {};
    std::vector<Frame> shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window destroyed since the listing fails the query and is passed over, as is one that
        // is not on screen.
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // The tray icon's own small window is no panel.
        if (attributes.width < minimumPanelSide || attributes.height < minimumPanelSide) continue;
        XClassHint hint{};
        // Unlike in panelsMappedOf, a window without a class is left out here.
        if (!XGetClassHint(display_, children[i], &hint)) continue;
        if (hint.res_name && program == hint.res_name) {
            shown.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
        }
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return shown;
}

}  // namespace lanternfig::bench
