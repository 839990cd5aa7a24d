/*
 * Ties the widget's data, window and settings together. File events and a refresh timer both lead
 * to reload, which builds a new entry, hands it to the model and the theme, renews the watch and
 * sets the next refresh. Moves and size changes lead to remember, which saves the configuration.
 * The constructor does the first reload, so model and theme are filled before createWindow is
 * called. The rest serves the context menu and dragging by pointer.
 */
#include "WidgetController.h"

#include <QActionGroup>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>

#include <algorithm>
#include <cstdio>

#include "Support/FileError.h"
#include "ProgramTheme.h"
#include "Support/LoginItem.h"
#include "TimerDelay.h"
#include "WidgetSizes.h"
#include "WidgetWindow.h"

Q_LOGGING_CATEGORY(widgetLog, "lanternfig.widget")

namespace lanternfig {

namespace {

// How much of the widget must lie on a screen for a saved place to be used.
constexpr int minimumVisible = 40;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The folder itself when it exists, else the nearest folder above it that
// does: creating the data folder shows up there.
std::filesystem::path nearestExisting(std::filesystem::path folder) {
    // The error code overload gives false instead of throwing, and the root ends the walk. If
    // /home/u/.local/share/lanternfig is missing but its parent exists, the result is
    // /home/u/.local/share.
    std::error_code error;
    while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

// Without a configuration folder there is nowhere to put a login entry, so callers get nothing and
// treat the feature as off.
std::optional<LoginItem> loginItemFor(const WidgetController::Options& options) {
    if (!options.configHome) return std::nullopt;
    return LoginItem(*options.configHome, WidgetController::loginItemID, "Lanternfig Widget",
                     "The servers running on this computer, on your desktop");
}

}  // namespace

WidgetController::WidgetController(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      model_(options_.opener),
      watcher_(new QFileSystemWatcher(this)) {
    // The file object is kept for later saves. Without a file the defaults apply and nothing is
    // saved.
    if (options_.configFile) {
        configFile_.emplace(*options_.configFile);
        configuration_ = WidgetConfiguration::load(*configFile_);
    }
    model_.setFamily(configuration_.family);

    // One write of the file is several folder events (temporary file, rename);
    // they are read as one once they settle, but during a storm of writes to
    // the folder no later than `maxSettle` after the first.
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settle);
    stormTimer_.setSingleShot(true);
    stormTimer_.setInterval(maxSettle);
    connect(&settleTimer_, &QTimer::timeout, this, &WidgetController::reload);
    connect(&stormTimer_, &QTimer::timeout, this, &WidgetController::reload);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &WidgetController::folderChanged);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &WidgetController::folderChanged);

    // Single shot, because each reload works out a new delay and starts it again.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &WidgetController::reload);

    // A drag moves the window in many small steps; the place is kept once it rests.
    placeTimer_.setSingleShot(true);
    placeTimer_.setInterval(placeSettle);
    connect(&placeTimer_, &QTimer::timeout, this, &WidgetController::remember);

    reload();
}

WidgetController::~WidgetController() = default;

// Starting a running timer restarts it, so every event pushes the settle timer back. The storm
// timer is left alone once it runs, so its deadline counts from the first event and a steady
// stream cannot put off the reload for ever.
void WidgetController::folderChanged() {
    settleTimer_.start();
    if (!stormTimer_.isActive()) stormTimer_.start();
}

bool WidgetController::createWindow(QQmlEngine& engine) {
    window_.reset(WidgetWindow::create(engine, this, &theme_));
    if (!window_) return false;
    const auto& size = WidgetSizes::of(configuration_.family);
    // Equal minimum and maximum sizes keep the user from resizing the window; the size changes
    // only through setFamily.
    window_->setMinimumSize(QSize(size.width, size.height));
    window_->setMaximumSize(QSize(size.width, size.height));
    window_->resize(size.width, size.height);
    if (configuration_.position) {
        // A place on a screen that is gone (a monitor unplugged since) would
        // leave the widget where nobody can see or drag it; the window manager
        // places it then.
        const QRect wanted(QPoint(configuration_.position->x, configuration_.position->y),
                           QSize(size.width, size.height));
        const auto screens = QGuiApplication::screens();
        const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
            // Each screen is judged by itself. On a screen 1920 wide, a widget at x = 1880 shows
            // 40 pixels and keeps its place, while one at 1890 shows 30 and does not.
            const QRect shown = screen->geometry().intersected(wanted);
            return shown.width() >= minimumVisible && shown.height() >= minimumVisible;
        });
        if (onScreen) window_->setPosition(wanted.topLeft());
    }
    // Connected after the saved place is set, so restoring it does not itself start a save.
    connect(window_.get(), &QWindow::xChanged, &placeTimer_, qOverload<>(&QTimer::start));
    connect(window_.get(), &QWindow::yChanged, &placeTimer_, qOverload<>(&QTimer::start));
    return true;
}

void WidgetController::reload() {
    // This read covers whatever events were pending, so both timers stop; otherwise the other one
    // would cause a second reload.
    settleTimer_.stop();
    stormTimer_.stop();
    // One clock reading serves both the entry and the delay, so the two agree on the data's age.
    const Timestamp now = options_.clock();
    WidgetEntryValue entry = options_.preview ? WidgetEntryValue::sample(now) : options_.provider.entry(now);
    model_.setEntry(entry);
    theme_.setThemeId(QString::fromStdString(entry.themeID));
    // The sample needs no file, so a preview has neither a watch nor a refresh timer.
    if (options_.preview) return;
    // Done on every reload, because Qt stops watching a file that was removed or replaced by a
    // rename, and because the data folder may have appeared since.
    rearmWatch();
    const double delay = MacProvider::refreshDelay(entry, now);
    refreshTimer_.start(TimerDelay::of(delay));
}

// Compares the paths wanted now with those being watched and changes only the difference. Once the
// data folder exists it takes the place of the parent folder watched until then.
void WidgetController::rearmWatch() {
    const auto& store = options_.provider.store();
    if (!store) return;
    QStringList wanted{pathText(nearestExisting(store->url.parent_path()))};
    std::error_code error;
    // The file too, for a writer that rewrites it in place.
    if (std::filesystem::is_regular_file(store->url, error)) wanted << pathText(store->url);
    QStringList stale;
    for (const QString& path : watchedPaths()) {
        if (!wanted.contains(path)) stale << path;
    }
    if (!stale.isEmpty()) watcher_->removePaths(stale);
    QStringList missing;
    for (const QString& path : wanted) {
        // Asks the watcher again instead of reusing the earlier list, so a path that Qt dropped by
        // itself is added back.
        if (!watchedPaths().contains(path)) missing << path;
    }
    if (!missing.isEmpty()) watcher_->addPaths(missing);
}

QStringList WidgetController::watchedPaths() const { return watcher_->directories() + watcher_->files(); }

void WidgetController::setFamily(WidgetContent::Family family) {
    // Choosing the current size again neither touches the window nor writes the file.
    if (family == configuration_.family) return;
    configuration_.family = family;
    model_.setFamily(family);
    if (window_) {
        const auto& size = WidgetSizes::of(family);
        window_->setMinimumSize(QSize(size.width, size.height));
        window_->setMaximumSize(QSize(size.width, size.height));
        window_->resize(size.width, size.height);
    }
    remember();
}

void WidgetController::remember() {
    // The position of a window that is not visible is not the user's choice, so the stored place
    // is kept then. This matters because setFamily also saves, with or without a window.
    if (window_ && window_->isVisible()) configuration_.position = WidgetConfiguration::Position{window_->x(), window_->y()};
    // A failed write is reported once by the file itself.
    if (configFile_) configuration_.save(*configFile_);
}

bool WidgetController::launchesAtLogin() const {
    auto item = loginItemFor(options_);
    return item && item->isEnabled(options_.executable);
}

// True only when the change was made. A missing configuration folder or a LoginItemError gives
// false, and the error goes to the log.
bool WidgetController::setLaunchAtLogin(bool on) {
    auto item = loginItemFor(options_);
    if (!item) return false;
    try {
        if (on) {
            item->enable({options_.executable.string()});
        } else {
            item->disable();
        }
        return true;
    } catch (const LoginItemError& error) {
        qCWarning(widgetLog) << error.what();
        return false;
    }
}

std::unique_ptr<QMenu> WidgetController::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    auto* sizes = new QActionGroup(menu.get());
    // Matched to WidgetSizes::all() by position alone, so both must keep the same order, and a new
    // size needs a title here.
    const char* titles[] = {"Small", "Medium", "Large", "Extra Large"};
    int index = 0;
    for (const auto& size : WidgetSizes::all()) {
        QAction* action = menu->addAction(QString::fromLatin1(titles[index++]));
        action->setCheckable(true);
        action->setChecked(size.family == configuration_.family);
        // The group belongs to the menu and allows one checked action at a time, so the sizes
        // behave like radio buttons.
        action->setActionGroup(sizes);
        // Copied so that the handler does not depend on the loop variable when it runs later.
        const auto family = size.family;
        connect(action, &QAction::triggered, this, [this, family] { setFamily(family); });
    }
    menu->addSeparator();
    QAction* login = menu->addAction(QStringLiteral("Start at Login"));
    login->setCheckable(true);
    // Read from the login item whenever a menu is built, so after a failed change the next menu
    // shows the real state.
    login->setChecked(launchesAtLogin());
    login->setEnabled(options_.configHome.has_value());
    connect(login, &QAction::triggered, this, [this](bool on) { setLaunchAtLogin(on); });
    menu->addSeparator();
    QAction* close = menu->addAction(QStringLiteral("Close Widget"));
    connect(close, &QAction::triggered, this, &WidgetController::closeRequested);
    return menu;
}

void WidgetController::showContextMenu(QPointF globalPosition) {
    // Owned by itself from here: it is deleted once it closes.
    QMenu* menu = buildMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition.toPoint());
}

void WidgetController::pointerPressed(QPointF at) { pressedAt_ = at; }

void WidgetController::pointerMoved(QPointF at) {
    // The distance is the sum of both axes. With a drag distance of 10, a move of (6, 3) makes 9
    // and is ignored, while (6, 4) makes 10 and starts the move. Without a press nothing happens.
    if (!pressedAt_ || (at - *pressedAt_).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
    pressedAt_.reset();  // one move per press
    // The window system carries out the move from here; the new place comes back through xChanged
    // and yChanged, which start the save timer.
    if (window_) window_->startSystemMove();
    emit moveStarted();
}

void WidgetController::pointerReleased() { pressedAt_.reset(); }

}  // namespace lanternfig
