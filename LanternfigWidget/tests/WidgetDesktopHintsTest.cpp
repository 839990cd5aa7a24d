// What the widget asks of an X11 window manager, read back from the X server,
// and what showing it there costs the process (the suite runs this under Xvfb).
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <set>
#include <string>

#include "WidgetController.h"
#include "WidgetTestSupport.h"
#include "testing/GraphicsDrivers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

// The name in the reply is not null-terminated, so its length is passed along. Replies are
// allocated by xcb and freed by the caller.
std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    // The 0 asks the server to create the atom if it does not exist yet, so a name nobody has used
    // still gives a valid atom, whose property then reads as absent.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// The 32-bit values of a window property.
std::vector<std::uint32_t> property(xcb_connection_t* connection, xcb_window_t window, const std::string& name) {
    // The first 0 leaves the property in place after reading. The last two numbers are the offset
    // and the most to read, in units of four bytes: 64 units are 256 bytes.
    auto cookie = xcb_get_property(connection, 0, window, internAtom(connection, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::vector<std::uint32_t> values;
    // An absent property comes back with format 0, so it gives an empty list, just as a failed
    // request does.
    if (reply && reply->format == 32) {
        auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 16 bytes make four values.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

TEST(WidgetOnX11, StaysOnTheDesktopBelowOtherWindowsOnEveryWorkspace) {
    // Null when Qt runs on another platform, in which case there are no window properties to read
    // and the test is skipped.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "needs an X server (the suite runs this test under Xvfb)";
    testing::TemporaryFolder root;
    WidgetController::Options options;
    // Nothing writes this file, so the window is built from a store without data; the hints do not
    // depend on its content.
    options.provider = MacProvider(WidgetStore(root.path() / "widget-data.json"));
    WidgetController controller(std::move(options));
    QQmlEngine engine;
    ASSERT_TRUE(controller.createWindow(engine));
    controller.window()->show();
    QCoreApplication::processEvents();

    EXPECT_TRUE(controller.window()->flags().testFlag(Qt::FramelessWindowHint));
    // This is Qt's own connection, so it is borrowed here and must not be closed.
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(controller.window()->winId());
    std::set<std::string> states;
    // The states are gathered into a set because their order does not matter, and further states
    // beside the wanted ones are accepted.
    for (std::uint32_t atom : property(connection, id, "_NET_WM_STATE")) states.insert(atomName(connection, atom));
    for (const char* wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_STICKY",
                               "_NET_WM_STATE_BELOW"}) {
        EXPECT_TRUE(states.count(wanted)) << wanted;
    }
    // In the window manager hints standard this value stands for all desktops.
    EXPECT_EQ(property(connection, id, "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
}

// The widget on the desktop with every glow it draws (a live badge, tiles,
// then the empty state) loads no graphics driver: one, under software GL a
// whole shader compiler, costs many times the memory of the widget itself.
TEST(WidgetOnX11, DrawsEveryGlowWithoutLoadingAGraphicsDriver) {
    if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        GTEST_SKIP() << "needs an X server (the suite runs this test under Xvfb)";
    }
    testing::TemporaryFolder root;
    WidgetStore store(root.path() / "widget-data.json");
    // Four rows with a current timestamp bring up the tiles and the live badge for the first
    // frame.
    ASSERT_TRUE(store.write(WidgetData{"forest", {testing::localSource(Timestamp::now(), testing::widgetRows(4))}}));
    WidgetController::Options options;
    options.provider = MacProvider(store);
    WidgetController controller(std::move(options));
    controller.setFamily(WidgetContent::Family::medium);
    QQmlEngine engine;
    ASSERT_TRUE(controller.createWindow(engine));
    controller.window()->show();
    // Waits until the window is really on screen, so that drawing goes the same way as on a
    // desktop.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_FALSE(controller.window()->grabWindow().isNull());

    // The same file is rewritten without rows, and reload() reads it at once instead of waiting
    // for the folder watch, so the second frame draws the empty state.
    ASSERT_TRUE(store.write(WidgetData{"forest", {testing::localSource(Timestamp::now(), {})}}));
    controller.reload();
    EXPECT_FALSE(controller.window()->grabWindow().isNull());

    // Checked after both frames, so a driver loaded for either and still mapped is found; the list
    // shows its name when the test fails.
    EXPECT_EQ(testing::mappedGraphicsDrivers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lanternfig
