/*
 * Sets window-manager properties on an X11 window through the connection that Qt already holds.
 * The property names and the state values are atoms, which the helper looks up by name on the
 * server before they are written. The window's state list and its desktop number are each replaced
 * whole, then sent with one flush.
 */
#include "DesktopWindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace lanternfig::DesktopWindowHints {

namespace {

// Waits for the server's answer, so each call is a round trip. The 0 asks the server to create the
// atom if it does not exist yet. The reply is allocated by xcb and must be freed here; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

}  // namespace

void keepOnDesktop(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The interface is null when Qt does not run on X11.
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());

    std::vector<xcb_atom_t> states;
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY",
                             "_NET_WM_STATE_BELOW"}) {
        // An atom that could not be had is left out, so the others still take effect.
        if (xcb_atom_t state = atom(connection, name); state != XCB_ATOM_NONE) states.push_back(state);
    }
    // Replacing drops states set earlier. With format 32 the length counts atoms, not bytes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    // All workspaces, as the window-manager hints spell it.
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    // xcb only queues these requests; the flush sends them now, ahead of the window being shown.
    xcb_flush(connection);
}

}  // namespace lanternfig::DesktopWindowHints
