// Xlib's macros (None, Bool, Status) stay in this file: it is built outside
// the unity batches.
#include "Smoke/ManagedDisplay.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace lanternfig::testing {

namespace {

// A window that goes between listing it and asking about it (a panel its
// program destroyed) is no error here: Xlib's default handler would end the test.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The comma expression installs the handler before the connection opens, so no request runs under
// Xlib's default one. The handler is process-wide and stays installed afterwards. With no
// reachable server display_ is null, which start() reports; the other methods need it non-null.
ManagedDisplay::ManagedDisplay() : display_((XSetErrorHandler(ignoreErrors), XOpenDisplay(nullptr))) {}

ManagedDisplay::~ManagedDisplay() {
    // openbox is asked to quit while this connection is still open, and gets up to three seconds.
    if (manager_.state() != QProcess::NotRunning) {
        manager_.terminate();
        manager_.waitForFinished(3000);
    }
    if (display_) XCloseDisplay(display_);
}

std::string ManagedDisplay::start(const QString& configHome) {
    if (!display_) return "no X server at DISPLAY";
    int event = 0, error = 0, major = 0, minor = 0;
    // XTEST is checked before openbox is launched because typeChord() depends on it; the version
    // numbers returned are not used.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) return "the X server has no XTEST";
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) return "openbox is not installed (scripts/install-deps.sh installs it)";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome);
    manager_.setProcessEnvironment(environment);
    manager_.setProcessChannelMode(QProcess::ForwardedChannels);
    manager_.start(program, {});
    if (!manager_.waitForStarted(10000)) return "openbox did not start";
    // It manages the screen once it names its check window on the root window.
    if (!QTest::qWaitFor([this] { return !property(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 15000)) {
        return "openbox never took the screen";
    }
    return {};
}

std::vector<ManagedDisplay::Shown> ManagedDisplay::shownWindowsOf(const std::string& program) {
    std::vector<Shown> shown;
    for (unsigned long id : property(root(), "_NET_CLIENT_LIST")) {
        XWindowAttributes attributes;
        // A window destroyed since the list was read makes this call return zero, as
        // ignoreErrors() swallows the error. Minimized windows are listed too but are not
        // viewable, so they are skipped.
        if (!XGetWindowAttributes(display_, id, &attributes) || attributes.map_state != IsViewable) continue;
        XClassHint hint{};
        if (!XGetClassHint(display_, id, &hint)) continue;
        // res_name is the instance half of WM_CLASS; the class half is not compared. The size is
        // the client window's own, without the manager's frame.
        if (hint.res_name && program == hint.res_name) shown.push_back({id, attributes.width, attributes.height});
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return shown;
}

bool ManagedDisplay::isShown(unsigned long id) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, id, &attributes) && attributes.map_state == IsViewable;
}

bool ManagedDisplay::activate(unsigned long id) {
    // In this message the source indication comes first, 2 meaning a pager, then the timestamp.
    // The manager may act later or refuse, hence the wait on what it reports.
    sendToRoot(id, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
    return QTest::qWaitFor([&] { return activeWindow() == id; }, 10000);
}

unsigned long ManagedDisplay::activeWindow() {
    const std::vector<unsigned long> active = property(root(), "_NET_ACTIVE_WINDOW");
    // Zero, never a valid window id, stands for no active window or a missing property.
    return active.empty() ? 0 : active.front();
}

void ManagedDisplay::typeChord(const std::vector<std::string>& keysymNames) {
    std::vector<unsigned int> codes;
    for (const std::string& name : keysymNames) {
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(name.c_str())));
    }
    for (unsigned int code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // For {"Alt_L", "F4"} the events are Alt down, F4 down, F4 up, Alt up, so the modifier is held
    // for the whole of F4.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    // Returns once the server has processed the keys, not once any client has reacted.
    XSync(display_, False);
}

// Here the timestamp precedes the source indication, the reverse of activate(). It does not wait,
// so callers poll isShown().
void ManagedDisplay::closeAsAPager(unsigned long id) { sendToRoot(id, "_NET_CLOSE_WINDOW", {CurrentTime, 2, 0}); }

unsigned long ManagedDisplay::root() const { return DefaultRootWindow(display_); }

std::vector<unsigned long> ManagedDisplay::property(unsigned long window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // Reads at most 1024 32-bit items; a longer list is cut there. An absent property still
    // succeeds but reports format 0, so the result is empty.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    // Outside the branch because Xlib may also allocate data for a property of another format.
    if (data) XFree(data);
    return values;
}

void ManagedDisplay::sendToRoot(unsigned long window, const char* type, const std::vector<long>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    // The event goes to the root window, with its target named inside; these masks deliver it to
    // the window manager, which selects them there.
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
}

}  // namespace lanternfig::testing
