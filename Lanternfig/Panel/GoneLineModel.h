#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lanternfig {

// The recently stopped lines, kept by server id. A new list is applied as
// removals and insertions (and changes in place, such as an age that
// ticked), never as a reset: a view resets its scroll position with its
// model, and the lines change while the user scrolls them whenever a server
// stops or an old one expires.
class GoneLineModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel content")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Line {
        QString id;
        QString port;
        QString name;
        QString age;
        bool operator==(const Line&) const = default;
    };
    enum Role { portRole = Qt::UserRole + 1, nameRole, lineIdRole, ageRole };

    explicit GoneLineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(lines_.size()); }
    const std::vector<Line>& lines() const { return lines_; }
    void apply(const std::vector<Line>& lines);

signals:
    void countChanged();

private:
    std::vector<Line> lines_;
};

}  // namespace lanternfig
