// lanternfig-widget: the servers the Lanternfig tray application last saw,
// on the desktop, below every other window.
#include <QApplication>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "DesktopProgram.h"
#include "DesktopServices.h"
#include "Support/XdgDirectories.h"
#include "WidgetArguments.h"
#include "WidgetController.h"
#include "WidgetSizes.h"

using namespace lanternfig;

namespace {

// One frame of the view into a PNG file; no window reaches the desktop and
// the widget's settings are not touched.
int render(const WidgetArguments& arguments) {
    // The caller must have checked that a render request is present; main() calls this only then.
    const auto& request = *arguments.render;
    WidgetController::Options options;
    // A data path given in the request takes the place of the shared store.
    options.provider = MacProvider(request.data ? std::optional<WidgetStore>(WidgetStore(*request.data))
                                                : WidgetStore::appGroup());
    options.preview = arguments.preview;
    WidgetController controller(std::move(options));
    // Set before the window is built, so the view is created for the requested size.
    controller.setFamily(request.family);
    QQmlEngine engine;
    if (!controller.createWindow(engine)) return 1;
    QQuickWindow* window = controller.window();
    window->show();
    // Lets the events queued by show() run before the frame is taken.
    QCoreApplication::processEvents();
    QImage image = window->grabWindow();
    // An empty grab and a failed save end the same way, with a message and status 1.
    if (image.isNull() || !image.save(QString::fromStdString(request.out.string()), "PNG")) {
        std::fprintf(stderr, "lanternfig-widget: could not write %s\n", request.out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    auto parsed = WidgetArguments::parse(words);
    // The parser returns either a message or the arguments. A bad command line ends with status 2,
    // apart from the 1 used for a view or image that failed.
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "lanternfig-widget: %s\n%s", error->c_str(), WidgetArguments::usage);
        return 2;
    }
    const auto& arguments = std::get<WidgetArguments>(parsed);

    // The platform is picked while QApplication is constructed, so the variable must be set before
    // that. A platform the user has already chosen is kept; otherwise rendering needs no display.
    if (arguments.render && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    DesktopProgram::chooseXcbWhenDisplaySet();
    DesktopProgram::chooseSoftwareSceneGraph();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lanternfig Widget");
    QGuiApplication::setDesktopFileName("dev.lanternfig.Lanternfig.Widget");
    // Closing the window does not end the program by itself; the controller's closeRequested
    // signal, connected to quit() below, does.
    QApplication::setQuitOnLastWindowClosed(false);

    // Branches off before the configuration paths are filled in, so a render is given no place to
    // keep settings.
    if (arguments.render) return render(arguments);

    WidgetController::Options options;
    options.provider = MacProvider(WidgetStore::appGroup());
    options.configFile = WidgetConfiguration::defaultFile();
    options.configHome = XdgDirectories::configHome();
    options.executable = DesktopProgram::ownExecutable();
    // Without a known path the bare program name is used, so the autostart entry still has
    // something to start.
    if (options.executable.empty()) options.executable = "lanternfig-widget";
    options.preview = arguments.preview;
    // The callback is handed on to the opener, which reports the result back to the view model
    // through it.
    options.opener = [](const QUrl& url, WidgetViewModel::OpenDone done) {
        DesktopUrlOpener().open(url, std::move(done));
    };
    WidgetController controller(std::move(options));
    // Connected before the window is shown, so no request to close can be missed.
    QObject::connect(&controller, &WidgetController::closeRequested, &app, &QCoreApplication::quit);

    QQmlEngine engine;
    if (!controller.createWindow(engine)) return 1;
    controller.window()->show();
    return app.exec();
}
