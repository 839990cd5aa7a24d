#include "SettingsWindow/HiddenListModel.h"

#include <QString>

namespace lanternfig {

namespace {

// Past this many runs of changes, one reset is cheaper than the runs: each
// run moves the rest of the list.
constexpr int maxRuns = 64;

using Entries = std::vector<GeneralTab::HiddenEntry>;

// The runs by which `from` becomes `to`, both in list order, walked together:
// calls `removed(at, count)` and `inserted(at, first, count)` with `at` the
// row in the list as changed so far. Returns the number of runs.
template <typename Removed, typename Inserted>
int walkRuns(const Entries& from, const Entries& to, Removed removed, Inserted inserted) {
    std::size_t i = 0, j = 0, at = 0;
    int runs = 0;
    while (i < from.size() || j < to.size()) {
        if (i < from.size() && j < to.size() && from[i] == to[j]) {
            ++i, ++j, ++at;
            continue;
        }
        ++runs;
        if (j == to.size() || (i < from.size() && GeneralTab::listedBefore(from[i], to[j]))) {
            std::size_t end = i;
            while (end < from.size() && (j == to.size() || GeneralTab::listedBefore(from[end], to[j]))) ++end;
            removed(at, end - i);
            i = end;
        } else {
            std::size_t end = j;
            while (end < to.size() && (i == from.size() || GeneralTab::listedBefore(to[end], from[i]))) ++end;
            inserted(at, j, end - j);
            at += end - j;
            j = end;
        }
    }
    return runs;
}

}  // namespace

HiddenListModel::HiddenListModel(QObject* parent) : QAbstractListModel(parent) {}

int HiddenListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant HiddenListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case textRole:
        return QString::fromStdString(entry.text);
    case kindRole:
        return entry.kind == GeneralTab::HiddenEntry::Kind::port ? QStringLiteral("port") : QStringLiteral("process");
    default:
        return {};
    }
}

QHash<int, QByteArray> HiddenListModel::roleNames() const { return {{textRole, "text"}, {kindRole, "kind"}}; }

void HiddenListModel::apply(Entries entries) {
    const int before = count();
    const int runs = walkRuns(entries_, entries, [](std::size_t, std::size_t) {}, [](std::size_t, std::size_t, std::size_t) {});
    if (runs == 0) return;
    if (runs > maxRuns) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    } else {
        // The walk reads the list as it was; each run edits `entries_` in
        // place between its begin and end signals.
        const Entries from = entries_;
        walkRuns(
            from, entries,
            [this](std::size_t at, std::size_t n) {
                beginRemoveRows({}, int(at), int(at + n - 1));
                entries_.erase(entries_.begin() + long(at), entries_.begin() + long(at + n));
                endRemoveRows();
            },
            [&](std::size_t at, std::size_t first, std::size_t n) {
                beginInsertRows({}, int(at), int(at + n - 1));
                entries_.insert(entries_.begin() + long(at), entries.begin() + long(first),
                                entries.begin() + long(first + n));
                endInsertRows();
            });
    }
    if (count() != before) emit countChanged();
}

}  // namespace lanternfig
