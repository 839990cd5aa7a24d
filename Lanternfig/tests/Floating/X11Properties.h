#pragma once

// What the X server holds for a window: its 32-bit properties, read as a
// window manager or a pager reads them.
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lanternfig::testing {

inline xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t atomNamed(const char* name) {
    xcb_connection_t* connection = x11Connection();
    auto reply = xcb_intern_atom_reply(connection,
                                       xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// One 32-bit property of the X window `id`; empty when it has none.
inline std::vector<std::uint32_t> windowProperty(std::uint32_t id, const char* name) {
    xcb_connection_t* connection = x11Connection();
    auto reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(id), atomNamed(name), XCB_ATOM_ANY, 0, 64), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

inline std::vector<std::uint32_t> windowProperty(QWindow& window, const char* name) {
    return windowProperty(std::uint32_t(window.winId()), name);
}

// The window the window manager says is active (_NET_ACTIVE_WINDOW on the
// root window); 0 when none is, or no window manager says.
inline std::uint32_t activeWindow() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x11Connection())).data;
    const std::vector<std::uint32_t> active = windowProperty(screen->root, "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

// A window of another program: made on a connection of its own to the X
// server, as another client (a terminal the user types in), which the
// window manager focuses when it maps it.
class ForeignWindow {
public:
    ForeignWindow(int x, int y, int width, int height) : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const char title[] = "another program";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
        // WM_HINTS: input (flag 1), the window takes the keyboard.
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(connection_, id_);
        xcb_flush(connection_);
    }
    ~ForeignWindow() { xcb_disconnect(connection_); }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    std::uint32_t id() const { return id_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t id_ = 0;
};

// A compositing manager as other programs see one: the owner of the
// selection _NET_WM_CM_S0, on a connection of its own, for as long as this
// lives (the selection goes with the connection).
class CompositorSelection {
public:
    CompositorSelection() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t owner = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        auto atom = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, owner, atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE), XCB_CURRENT_TIME);
        std::free(atom);
        // Owned once the server has answered a request sent after it.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~CompositorSelection() { xcb_disconnect(connection_); }
    CompositorSelection(const CompositorSelection&) = delete;
    CompositorSelection& operator=(const CompositorSelection&) = delete;

private:
    xcb_connection_t* connection_;
};

}  // namespace lanternfig::testing
