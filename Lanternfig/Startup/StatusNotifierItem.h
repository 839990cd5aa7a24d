#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>

namespace lanternfig {

// One image of a tray icon as the StatusNotifierItem protocol sends it:
// ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString description;
};

// The application's tray icon spoken directly over the StatusNotifierItem
// protocol, for a tray that appears only after start-up: Qt decides once, at
// the first icon, whether the desktop has such a tray, and would otherwise
// never show the icon in it.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* itemPath = "/StatusNotifierItem";

    StatusNotifierItem(const QIcon& icon, const QString& title, QDBusConnection bus = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Takes the item's bus name and registers with the watcher; again after
    // the watcher restarted. One registration is in flight at a time: asked
    // again meanwhile, it registers once more when that one is answered, so
    // a watcher that comes and goes thousands of times a second costs one
    // call at a time. False when the bus refused.
    bool registerWithWatcher();
    // How long a registration waits for the watcher's answer.
    static constexpr int registrationPatience = 5000;
    void setIcon(const QIcon& icon);

    const StatusNotifierPixmaps& pixmaps() const { return pixmaps_; }
    const QString& title() const { return title_; }
    const QString& serviceName() const { return serviceName_; }

    static StatusNotifierPixmaps pixmapsOf(const QIcon& icon);

signals:
    void activated();
    void contextMenuRequested(int x, int y);
    void newIcon();

private:
    void sendRegistration();

    QDBusConnection bus_;
    QString serviceName_;
    QString title_;
    StatusNotifierPixmaps pixmaps_;
    bool exported_ = false;
    bool registering_ = false;
    bool registerAgain_ = false;
};

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(lanternfig::StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(lanternfig::StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("dev.lanternfig.Lanternfig"); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Pixmaps only: the icon's colours follow the theme, no icon theme has them.
    QString iconName() const { return {}; }
    QString emptyName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return item_->pixmaps(); }
    StatusNotifierToolTip toolTip() const { return {{}, {}, item_->title(), {}}; }
    bool itemIsMenu() const { return false; }
    // No exported menu: the tray asks for the context menu by ContextMenu().
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewIcon();
    void NewToolTip();
    void NewTitle();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

}  // namespace lanternfig

Q_DECLARE_METATYPE(lanternfig::StatusNotifierPixmap)
Q_DECLARE_METATYPE(lanternfig::StatusNotifierToolTip)
