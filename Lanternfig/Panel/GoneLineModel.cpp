#include "GoneLineModel.h"

#include <QHash>

namespace lanternfig {

GoneLineModel::GoneLineModel(QObject* parent) : QAbstractListModel(parent) {}

int GoneLineModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant GoneLineModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Line& line = lines_[std::size_t(index.row())];
    switch (role) {
    case portRole: return line.port;
    case nameRole: return line.name;
    case ageRole: return line.age;
    case lineIdRole:
    case Qt::DisplayRole: return line.id;
    default: return {};
    }
}

QHash<int, QByteArray> GoneLineModel::roleNames() const {
    return {{portRole, "port"}, {nameRole, "name"}, {lineIdRole, "lineId"}, {ageRole, "age"}};
}

void GoneLineModel::apply(const std::vector<Line>& lines) {
    const int before = count();
    QHash<QString, int> target;
    for (int i = 0; i < int(lines.size()); ++i) target.insert(lines[std::size_t(i)].id, i);

    // A line stays only if it is still listed and still after the lines
    // kept before it; the rest leave, from the end so each index holds. A
    // line that changed place (rare: a server that came back and stopped
    // again) leaves and comes back where it belongs.
    std::vector<bool> keep(lines_.size(), false);
    int lastKept = -1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int to = target.value(lines_[i].id, -1);
        if (to > lastKept) {
            keep[i] = true;
            lastKept = to;
        }
    }
    for (int i = count() - 1; i >= 0; --i) {
        if (keep[std::size_t(i)]) continue;
        beginRemoveRows({}, i, i);
        lines_.erase(lines_.begin() + i);
        endRemoveRows();
    }

    // Then the new lines where they belong, neighbours as one insertion,
    // and the kept ones changed in place.
    for (int i = 0; i < int(lines.size()); ++i) {
        const Line& wanted = lines[std::size_t(i)];
        if (i < count() && lines_[std::size_t(i)].id == wanted.id) {
            if (!(lines_[std::size_t(i)] == wanted)) {
                lines_[std::size_t(i)] = wanted;
                const QModelIndex changed = index(i);
                emit dataChanged(changed, changed, {portRole, nameRole, ageRole});
            }
            continue;
        }
        // Every line before the next kept one is new.
        const int last = (i < count() ? target.value(lines_[std::size_t(i)].id) : int(lines.size())) - 1;
        beginInsertRows({}, i, last);
        lines_.insert(lines_.begin() + i, lines.begin() + i, lines.begin() + last + 1);
        endInsertRows();
        i = last;
    }
    if (count() != before) emit countChanged();
}

}  // namespace lanternfig
