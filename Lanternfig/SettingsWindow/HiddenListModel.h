#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "SettingsWindow/GeneralTab.h"

namespace lanternfig {

// The General tab's hidden ports and processes, for a list view that makes
// rows only for what it shows: thousands of hidden names cost a few rows of
// the window, not one item each. A new list is applied as the runs of rows
// that went and came (a reset only when it changed nearly everywhere), so the
// list keeps its place and its rows while the user un-hides one by one.
class HiddenListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the General tab's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { textRole = Qt::UserRole + 1, kindRole };

    explicit HiddenListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(entries_.size()); }
    const std::vector<GeneralTab::HiddenEntry>& entries() const { return entries_; }
    // `entries` in the order of GeneralTab::hiddenEntries.
    void apply(std::vector<GeneralTab::HiddenEntry> entries);

signals:
    void countChanged();

private:
    std::vector<GeneralTab::HiddenEntry> entries_;
};

}  // namespace lanternfig
