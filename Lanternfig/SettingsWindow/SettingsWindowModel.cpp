/*
 * Joins the settings store, the models of the individual tabs and the optional phone tab into the
 * one object behind the settings window. Store signals are passed on, and switching to a tab
 * refreshes its model.
 */
#include "SettingsWindow/SettingsWindowModel.h"

#include <QVariantMap>

#include "Settings/SettingsStore.h"
#include "SettingsWindow/TabText.h"
#include "SettingsWindow/SettingsTabs.h"
#include "Support/LanternfigConstants.h"

namespace lanternfig {

SettingsWindowModel::SettingsWindowModel(SettingsStore& store, std::shared_ptr<Notifying> notifier,
                                         PhoneTabModel::Sources phone, QObject* parent)
    : QObject(parent),
      store_(store),
      general_(store),
      appearance_(store),
      notifications_(store, std::move(notifier)) {
    // Without a sync controller phone_ stays null, which also makes tabs() leave out the Phone
    // button.
    if (phone.sync) phone_ = std::make_unique<PhoneTabModel>(*phone.sync, std::move(phone.servers), std::move(phone.now));
    connect(&store_, &SettingsStore::showCommandLinesChanged, this, &SettingsWindowModel::showCommandLinesChanged);
    // A refusal from before this window opened is not this window's to show.
    connect(&store_, &SettingsStore::refusalChanged, this, [this] {
        notice_ = store_.refusalText();
        emit noticeChanged();
    });
}

QVariantList SettingsWindowModel::tabs() const {
    QVariantList list;
    int page = 0;
    for (const SettingsTab& tab : SettingsTabs::all()) {
        const bool shown = tab.ready && (tab.tag != "phone" || phone_);
        if (shown) {
            list.append(QVariantMap{{"tag", tabText(tab.tag)},
                                    {"label", tabText(tab.label)},
                                    {"glyph", tabText(tab.glyph)},
                                    {"page", page}});
        }
        // Counts hidden tabs too, because the number indexes the window's pages. With no phone
        // model the buttons carry pages 0, 1, 2, 4 and 5, so Privacy still opens page 4.
        ++page;
    }
    return list;
}

bool SettingsWindowModel::showCommandLines() const { return store_.showCommandLines(); }

void SettingsWindowModel::setShowCommandLines(bool show) { store_.setShowCommandLines(show); }

QString SettingsWindowModel::versionText() { return QStringLiteral("Version ") + QString::fromUtf8(Lanternfig::version); }

// Tags without a branch here, such as "phone", are ignored.
void SettingsWindowModel::tabShown(const QString& tag) {
    if (tag == QLatin1String("general")) general_.refresh();
    if (tag == QLatin1String("appearance")) appearance_.refresh();
    if (tag == QLatin1String("notifications")) notifications_.refresh();
}

}  // namespace lanternfig
