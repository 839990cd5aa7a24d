/*
 * Builds both panels over one AppModel and joins them by signals; once the constructor is done,
 * most of the work happens in the lambdas it connected. Each surface has a content model fed by
 * the model and a window that shows it: the popover is made at once, the floating window by a
 * factory handed to the controller. The panel's open state flows from the controller to the model
 * and the detach button, while the fade setting flows both ways between store and content. The
 * order of construction matters, since the windows take references to the engine and contents and
 * a pointer to the theme.
 */
#include "Startup/PanelHosts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>


#include "Floating/FloatingPanelController.h"
#include "Floating/QtFloatingWindow.h"
#include "Floating/QtScreens.h"
#include "Floating/ScreenCoordinates.h"
#include "Startup/AppLog.h"
#include "X11WindowHints.h"
#include "Model/AppModel.h"
#include "Panel/PanelContentModel.h"
#include "Popover/PopoverWindow.h"
#include "DesktopServices.h"
#include "Settings/SettingsStore.h"
#include "Stopping/KillCoordinator.h"
#include "Stopping/StopUnavailable.h"
#include "ThemeEnvironment.h"

namespace lanternfig {

namespace {

// Returns a maker and not the actions themselves, so canStop() and the reason a stop is
// unavailable are read afresh on each call. The opener and clipboard are shared by all the sets
// one maker produces. The model is held by reference and must outlive the maker.
std::function<ServerActions()> actionsFor(AppModel& model, PanelSurface surface) {
    auto opener = std::make_shared<DesktopUrlOpener>();
    auto clipboard = std::make_shared<SystemClipboard>();
    return [&model, surface, opener, clipboard] {
        return ServerActions::make({opener, clipboard, &model.settings(), [&model] { model.reapplyListOptions(); },
                                    [&model, surface](const Server& server) { model.kill().request(server, surface); },
                                    model.canStop(), StopUnavailable::why(model.companion())});
    };
}

}  // namespace

PanelHosts::PanelHosts(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    // Only a warning: everything below is set up the same way without X11.
    if (!X11WindowHints::canPlaceWindows()) {
        qCWarning(appLog) << "this display does not let applications place windows (no X11); "
                             "the panels open where the compositor puts them";
    }
    // One coordinator serves both contents, so the phaseChanged handler below has to ask which
    // surface a stop belongs to.
    KillCoordinator* kill = &model.kill();
    popoverContent_ = std::make_unique<PanelContentModel>(PanelSurface::popover, kill);
    floatingContent_ = std::make_unique<PanelContentModel>(PanelSurface::floating, kill);
    popoverContent_->follow(model, actionsFor(model, PanelSurface::popover));
    floatingContent_->follow(model, actionsFor(model, PanelSurface::floating));

    // Set once by hand, because the signal reports only later changes.
    theme_.setThemeId(QString::fromStdString(model.settings().themeID()));
    connect(&model.settings(), &SettingsStore::themeIDChanged, &theme_,
            [this] { theme_.setThemeId(QString::fromStdString(model_.settings().themeID())); });

    popover_ = std::make_unique<PopoverWindow>(engine_, *popoverContent_, &theme_);
    // The factory reads controller_ when it runs, so the controller must not call it from its own
    // constructor: controller_ is still null until make_unique has returned and been assigned.
    controller_ = std::make_unique<FloatingPanelController>(
        model.settings(), std::make_shared<QtScreens>(), [this]() -> std::unique_ptr<FloatingWindow> {
            auto window = std::make_unique<QtFloatingWindow>(engine_, *floatingContent_, &theme_);
            // Null stands for "no window"; the one just made is destroyed on return, before
            // anything is connected to it.
            if (!window->loaded()) return nullptr;
            FloatingPanelController* controller = controller_.get();
            // The controller is the receiver of these connections, so they end with whichever of
            // the two goes first, and a window made later brings its own set.
            connect(window.get(), &QtFloatingWindow::movedByUser, controller, &FloatingPanelController::moved);
            connect(window.get(), &QtFloatingWindow::dragFinished, controller, &FloatingPanelController::dragFinished);
            connect(window.get(), &QtFloatingWindow::resizeFinished, controller,
                    &FloatingPanelController::resizeFinished);
            connect(window.get(), &QtFloatingWindow::pointerChanged, controller,
                    &FloatingPanelController::pointerChanged);
            connect(window.get(), &QtFloatingWindow::activeChanged, controller,
                    &FloatingPanelController::activeChanged);
            connect(window.get(), &QtFloatingWindow::closeRequested, controller, &FloatingPanelController::close);
            // The desktop's reduced motion: the panel's fades and snaps happen at once.
            connect(window.get(), &QtFloatingWindow::reduceMotionChanged, controller,
                    &FloatingPanelController::setReduceMotion);
            // The signal tells only of changes, so the value in force now is passed on once.
            if (QQuickWindow* shown = window->quickWindow()) {
                controller->setReduceMotion(ThemeEnvironment::forWindow(shown)->reduceMotion());
            }
            return window;
        });

    // The detach button: the floating panel opens where the popover stands,
    // and the popover goes. While the panel shows, the button closes the
    // panel alone: the popover stays, with its button turned back.
    connect(popoverContent_.get(), &PanelContentModel::detachToggled, this, [this] {
        // The button itself is turned back by the openChanged handler below, not here.
        if (controller_->isOpen()) {
            popover_->keepThrough([this] { controller_->close(); });
            return;
        }
        // Stays empty when the popover is closed, and the controller then gets no corner to open
        // at.
        std::optional<Point> corner;
        if (popover_->isOpen()) {
            const QRect frame = popover_->quickWindow()->geometry();
            // The controller's coordinates are not the window system's, so the frame is converted
            // first; minX and maxY name its top left corner there.
            const Rect panelFrame = ScreenCoordinates::fromWindowSystem(frame, QtScreens::flipLine());
            corner = Point{panelFrame.minX(), panelFrame.maxY()};
        }
        // The corner was taken while the popover still stood, and the popover closes only after
        // the panel was told to open.
        controller_->detachFrom(corner);
        popover_->close();
    });
    // A function and not a stored rectangle, so the answer follows the panel as it moves or
    // closes. The isOpen() test also guards window(), which is used without a null check.
    popover_->setKeepClear([this]() -> std::optional<QRect> {
        if (!controller_->isOpen()) return std::nullopt;
        return ScreenCoordinates::toWindowSystem(controller_->window()->frame(), QtScreens::flipLine()).toRect();
    });
    connect(floatingContent_.get(), &PanelContentModel::closeRequested, controller_.get(),
            &FloatingPanelController::close);
    // Both follow the controller's state and not the click on the detach button: a panel closed by
    // its own close button turns the popover's button back too.
    connect(controller_.get(), &FloatingPanelController::openChanged, this, [this] {
        model_.setFloatingOpen(controller_->isOpen());
        popoverContent_->setDetached(controller_->isOpen());
    });

    // The fade toggle is the saved setting; the settings window may change it too.
    floatingContent_->setGhostEnabled(model.settings().floating().ghostEnabled);
    // The comparison ends the circle between store and content. Say the settings window turns the
    // fade off: floatingChanged sets the content to false, and a hostChanged that follows finds
    // false on both sides and writes nothing.
    connect(floatingContent_.get(), &PanelContentModel::hostChanged, this, [this] {
        const bool wanted = floatingContent_->ghostEnabled();
        if (model_.settings().floating().ghostEnabled == wanted) return;
        model_.settings().updateFloating([wanted](FloatingPanelState& state) { state.ghostEnabled = wanted; });
    });
    connect(&model.settings(), &SettingsStore::floatingChanged, this,
            [this] { floatingContent_->setGhostEnabled(model_.settings().floating().ghostEnabled); });

    // A stop card on the floating panel keeps it opaque.
    connect(kill, &KillCoordinator::phaseChanged, this, [this, kill] {
        // Both conditions are needed: a stop asked for on the popover is not idle either, yet it
        // leaves the floating panel free to fade.
        controller_->setHasPrompt(kill->phase().kind != KillCoordinator::Phase::Kind::idle &&
                                  kill->surface() == PanelSurface::floating);
    });

    for (PanelContentModel* content : {popoverContent_.get(), floatingContent_.get()}) {
        connect(content, &PanelContentModel::quitRequested, qApp, &QCoreApplication::quit);
        connect(content, &PanelContentModel::settingsRequested, this, &PanelHosts::settingsRequested);
        // Raises the same signal as the settings request, so a listener cannot tell the two apart.
        connect(content, &PanelContentModel::showHiddenRequested, this, &PanelHosts::settingsRequested);
    }
    // The popover goes on the next turn of the event loop, once the click that asked is over.
    connect(this, &PanelHosts::settingsRequested, popover_.get(), &PopoverWindow::close, Qt::QueuedConnection);

    // Copied into the lambdas below, since the connections outlive this constructor and a
    // reference to the local would dangle.
    auto refit = [this] { controller_->screensChanged(); };
    auto watchScreen = [this, refit](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, controller_.get(), refit);
    };
    // Covers the screens present now; a later one gets its watch from screenAdded, which also
    // refits at once.
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watchScreen, refit](QScreen* screen) {
        watchScreen(screen);
        refit();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, refit);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, refit);
}

// Defaulted here because unique_ptr needs the complete types, which the header only declares.
// Members go in reverse order, so the controller and popover are gone before the contents, theme
// and engine they use.
PanelHosts::~PanelHosts() = default;

void PanelHosts::togglePopover(std::optional<QRect> trayIcon) { popover_->toggle(trayIcon); }

void PanelHosts::bringForward(std::optional<QRect> trayIcon) {
    // False means there was no panel to bring forward. The popover is then opened and not toggled,
    // so a second launch cannot close one that already stands.
    if (controller_->bringToFront()) return;
    popover_->open(trayIcon);
}

}  // namespace lanternfig
