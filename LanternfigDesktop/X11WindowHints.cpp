/*
 * Asks the X server about compositing and sets window manager hints, using the xcb connection Qt
 * already holds. It needs a running QGuiApplication. Without an X11 connection the two hint
 * functions do nothing and `compositorRuns` answers true. `keepOnDesktop` ends in
 * `showOnAllDesktops`, whose flush sends the requests of both.
 */
#include "X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lanternfig::X11WindowHints {

namespace {

// The value the window manager specification (EWMH) gives _NET_WM_DESKTOP for a window shown on
// every desktop.
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

xcb_connection_t* x11Connection() {
    // Null on platforms other than X11. The connection belongs to Qt and must not be closed here.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create a missing atom, so XCB_ATOM_NONE from this function means
    // the request failed. xcb allocates replies with malloc, hence std::free.
    const auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// The screen DISPLAY names (":0.1" is screen 1); 0 when it names none.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searching from the last colon skips dots in a host name: "a.b:0.1" gives 1, and "a.b:0"
    // finds no dot and gives 0.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) return 0;
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

}  // namespace

bool canPlaceWindows() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A compositing manager owns the selection _NET_WM_CM_S<screen> for as long as it runs.
bool compositorRuns() {
    if (!canPlaceWindows()) return true;
    xcb_connection_t* connection = x11Connection();
    if (!connection) return true;
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    const xcb_atom_t selection = internAtom(connection, name.c_str());
    if (selection == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
    // No owner means no compositor; a failed query is counted the same way.
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void showOnAllDesktops(QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    // winId() creates the native window if there is none yet, so the property has something to be
    // set on.
    const auto id = xcb_window_t(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);

    // A mapped window moves only when the window manager is asked.
    if (window.isVisible()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = desktop;
        event.data.data32[0] = allDesktops;
        event.data.data32[1] = 1;  // from a normal application
        // Sent to the root window with these masks, the message reaches the window manager, which
        // listens there for such requests.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    // xcb buffers requests, so without this they could wait until something else flushes the
    // connection.
    xcb_flush(connection);
}

void keepOnDesktop(QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return;
    const auto id = xcb_window_t(window.winId());
    std::vector<xcb_atom_t> states;
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY",
                             "_NET_WM_STATE_BELOW"}) {
        // An atom that could not be had is left out, and the other states still apply.
        if (xcb_atom_t state = internAtom(connection, name); state != XCB_ATOM_NONE) states.push_back(state);
    }
    // Replaces the whole list, so states set on the window earlier are dropped. Call this before
    // the window is shown.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, std::uint32_t(states.size()), states.data());
    // Not yet mapped: the property is all the window manager needs.
    showOnAllDesktops(window);
}

}  // namespace lanternfig::X11WindowHints
