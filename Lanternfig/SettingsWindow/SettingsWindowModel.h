#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "SettingsWindow/AppearanceTabModel.h"
#include "SettingsWindow/GeneralTabModel.h"
#include "SettingsWindow/NotificationsTabModel.h"
#include "SettingsWindow/PhoneTabModel.h"

namespace lanternfig {

class SettingsStore;
class SyncController;

// What one settings window shows: its tabs and each tab's model. Made anew
// for every window, so a new window starts on the first tab and reads the
// notification permission afresh.
class SettingsWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the coordinator")
    // The tabs that have a button: [{tag, label, glyph, page}], where page is
    // the tab's place among all six.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // Null when the window has no phone sync to show (its tab has no button).
    Q_PROPERTY(lanternfig::PhoneTabModel* phone READ phone CONSTANT)
    Q_PROPERTY(lanternfig::GeneralTabModel* general READ general CONSTANT)
    Q_PROPERTY(lanternfig::AppearanceTabModel* appearance READ appearance CONSTANT)
    Q_PROPERTY(lanternfig::NotificationsTabModel* notifications READ notifications CONSTANT)
    Q_PROPERTY(bool showCommandLines READ showCommandLines WRITE setShowCommandLines NOTIFY showCommandLinesChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // Why a change made in this window was not made (the settings file would
    // grow too large to read back); empty once a change is made.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    SettingsWindowModel(SettingsStore& store, std::shared_ptr<Notifying> notifier, PhoneTabModel::Sources phone = {},
                        QObject* parent = nullptr);

    QVariantList tabs() const;
    PhoneTabModel* phone() { return phone_.get(); }
    GeneralTabModel* general() { return &general_; }
    AppearanceTabModel* appearance() { return &appearance_; }
    NotificationsTabModel* notifications() { return &notifications_; }
    bool showCommandLines() const;
    void setShowCommandLines(bool show);
    static QString versionText();
    QString notice() const { return notice_; }

    // The window came up or a tab was chosen: what lives outside the store
    // (the login item, the notification service) is read again.
    Q_INVOKABLE void tabShown(const QString& tag);

signals:
    void showCommandLinesChanged();
    void noticeChanged();

private:
    SettingsStore& store_;
    GeneralTabModel general_;
    AppearanceTabModel appearance_;
    NotificationsTabModel notifications_;
    std::unique_ptr<PhoneTabModel> phone_;
    QString notice_;
};

}  // namespace lanternfig
