#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "SettingsWindow/HiddenListModel.h"

namespace lanternfig {

class SettingsStore;

// The General tab's controls over the settings store: every write goes
// straight to the store, every read comes from it, so the tab keeps no copy.
// Only the login switch's state and its last error live here, as the
// autostart folder is their truth.
class GeneralTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window model")
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE setSortIndex NOTIFY listOptionsChanged)
    Q_PROPERTY(bool showNonWeb READ showNonWeb WRITE setShowNonWeb NOTIFY listOptionsChanged)
    Q_PROPERTY(bool showDesktopApps READ showDesktopApps WRITE setShowDesktopApps NOTIFY listOptionsChanged)
    Q_PROPERTY(double pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    Q_PROPERTY(QString intervalText READ intervalText NOTIFY pollIntervalChanged)
    // The hidden ports and processes, in the order shown.
    Q_PROPERTY(lanternfig::HiddenListModel* hidden READ hidden CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY loginChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginChanged)

public:
    explicit GeneralTabModel(SettingsStore& store, QObject* parent = nullptr);

    QStringList sortLabels() const;
    int sortIndex() const;
    void setSortIndex(int index);
    bool showNonWeb() const;
    void setShowNonWeb(bool show);
    bool showDesktopApps() const;
    void setShowDesktopApps(bool show);
    double pollInterval() const;
    void setPollInterval(double seconds);
    QString intervalText() const;
    HiddenListModel* hidden() { return &hidden_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    QString loginError() const { return loginError_; }

    // Row `row` of the hidden list is shown again.
    Q_INVOKABLE void unhide(int row);
    Q_INVOKABLE void showAllHidden();
    // Registers or removes the login item; the switch then shows what the
    // autostart folder holds, and a failure its sentence.
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    // The tab was shown: the login item is read again.
    Q_INVOKABLE void refresh();

signals:
    void listOptionsChanged();
    void pollIntervalChanged();
    void loginChanged();

private:
    void setLogin(bool enabled, QString error);

    SettingsStore& store_;
    HiddenListModel hidden_;
    bool launchAtLogin_ = false;
    QString loginError_;
};

}  // namespace lanternfig
