#include "ServerListModel.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Rows/ServerRow.h"

namespace lanternfig {

namespace {

// Every pass sees each server again; the time it was last seen shows in no
// row, so a pass that moved only that changes nothing on screen.
bool sameOnScreen(const Server& shown, const Server& next) {
    return shown.id == next.id && shown.endpoint == next.endpoint && shown.process == next.process &&
           shown.provider == next.provider && shown.homepage == next.homepage && shown.pageTitle == next.pageTitle &&
           shown.state == next.state && shown.firstSeen == next.firstSeen;
}

// Marks the members of one longest strictly increasing subsequence.
std::vector<bool> longestIncreasing(const std::vector<int>& values) {
    std::vector<int> tails;  // index into values of the smallest tail of each length
    std::vector<int> parent(values.size(), -1);
    for (int i = 0; i < int(values.size()); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                   [&](int index, int value) { return values[index] < value; });
        if (at != tails.begin()) parent[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> member(values.size(), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = parent[i]) member[i] = true;
    return member;
}

}  // namespace

ServerListModel::ServerListModel(QObject* parent) : QAbstractListModel(parent) {}

ServerListModel::~ServerListModel() = default;

int ServerListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    ServerRow* row = rows_[index.row()].get();
    switch (role) {
    case rowRole: return QVariant::fromValue(row);
    case serverIdRole:
    case Qt::DisplayRole: return QString::fromStdString(row->server().id);
    default: return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
    return {{rowRole, "row"}, {serverIdRole, "serverId"}};
}

ServerRow* ServerListModel::rowAt(int index) const {
    return index >= 0 && index < count() ? rows_[index].get() : nullptr;
}

ServerRow* ServerListModel::rowFor(const std::string& serverID) const {
    const int index = indexOf(serverID, 0);
    return index < 0 ? nullptr : rows_[index].get();
}

int ServerListModel::indexOf(const std::string& serverID, int from) const {
    for (int i = from; i < count(); ++i) {
        if (rows_[i]->server().id == serverID) return i;
    }
    return -1;
}

std::unique_ptr<ServerRow> ServerListModel::makeRow(const Server& server) {
    auto row = std::make_unique<ServerRow>(server, actions_);
    row->setShowCommandLine(showCommandLine_);
    row->setExpanded(server.id == expandedID_);
    row->setFresh(freshIDs_.contains(server.id));
    ServerRow* raw = row.get();
    connect(raw, &ServerRow::toggleRequested, this,
            [this, raw] { emit toggleRequested(QString::fromStdString(raw->server().id)); });
    return row;
}

void ServerListModel::retire(std::unique_ptr<ServerRow> row) {
    ServerRow* retired = row.release();
    retired->setParent(this);
    retired->retire();
}

// Told before any row changes, so the view times the whole pass by it.
void ServerListModel::notePass(const std::vector<Server>& servers) {
    std::unordered_map<std::string, int> target;
    for (int i = 0; i < int(servers.size()); ++i) target.emplace(servers[i].id, i);
    // The kept rows in their old order, with their new places.
    std::vector<int> order;
    bool removing = false;
    bool shifted = false;
    for (int i = 0; i < count(); ++i) {
        const auto found = target.find(rows_[i]->server().id);
        if (found == target.end()) {
            removing = true;
            continue;
        }
        shifted = shifted || found->second != i;
        order.push_back(found->second);
    }
    const std::vector<bool> staying = longestIncreasing(order);
    const bool moving = std::find(staying.begin(), staying.end(), false) != staying.end();
    const bool leaving = removing || moving;
    if (leaving == leaving_ && shifted == sliding_) return;
    leaving_ = leaving;
    sliding_ = shifted;
    emit passChanged();
}

void ServerListModel::apply(const std::vector<Server>& servers) {
    const int before = count();
    std::unordered_map<std::string, int> target;
    for (int i = 0; i < int(servers.size()); ++i) target.emplace(servers[i].id, i);
    notePass(servers);

    // Removals first, from the end, so each index stays valid. The view
    // keeps a removed row's delegate while it fades out, bound to its row:
    // the row lives on, unlisted, until the last item bound to it is gone.
    for (int i = count() - 1; i >= 0; --i) {
        if (target.contains(rows_[i]->server().id)) continue;
        beginRemoveRows({}, i, i);
        std::unique_ptr<ServerRow> gone = std::move(rows_[i]);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
        retire(std::move(gone));
    }

    // The longest run of kept rows already in their new order stays put;
    // only the others move, so one server that changed place is one move.
    std::vector<int> order;
    order.reserve(rows_.size());
    for (const auto& row : rows_) order.push_back(target.at(row->server().id));
    std::vector<bool> staying = longestIncreasing(order);
    std::unordered_set<std::string> settled;
    for (int i = 0; i < count(); ++i) {
        if (staying[i]) settled.insert(rows_[i]->server().id);
    }
    // In the new order, each row that moves goes right after the nearest
    // row before it that is already in place.
    int previous = -1;  // the new index of the last kept row seen
    for (int j = 0; j < int(servers.size()); ++j) {
        const std::string& id = servers[j].id;
        if (settled.contains(id)) {
            previous = j;
            continue;
        }
        const int from = indexOf(id, 0);
        if (from < 0) continue;  // a new server: inserted below
        const int to = previous < 0 ? 0 : indexOf(servers[previous].id, 0) + 1;
        if (to != from && to != from + 1) {
            beginMoveRows({}, from, from, {}, to);
            std::unique_ptr<ServerRow> moved = std::move(rows_[from]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + (to > from ? to - 1 : to), std::move(moved));
            endMoveRows();
        }
        settled.insert(id);
        previous = j;
    }

    // Last, the new servers where they belong and the changed ones in place.
    for (int i = 0; i < int(servers.size()); ++i) {
        if (i < count() && rows_[i]->server().id == servers[i].id) {
            if (!sameOnScreen(rows_[i]->server(), servers[i])) {
                rows_[i]->setServer(servers[i]);
                const QModelIndex changed = index(i);
                emit dataChanged(changed, changed, {rowRole});
            }
            continue;
        }
        // New servers next to each other arrive as one insertion.
        int last = i;
        while (last + 1 < int(servers.size()) && !settled.contains(servers[last + 1].id)) ++last;
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k) rows_.insert(rows_.begin() + k, makeRow(servers[k]));
        endInsertRows();
        i = last;
    }
    if (count() != before) emit countChanged();
}

void ServerListModel::replace(const std::vector<Server>& servers) {
    const int before = count();
    std::unordered_map<std::string, std::unique_ptr<ServerRow>> kept;
    beginResetModel();
    for (auto& row : rows_) {
        std::string id = row->server().id;
        kept.emplace(std::move(id), std::move(row));
    }
    rows_.clear();
    for (const Server& server : servers) {
        auto found = kept.find(server.id);
        if (found == kept.end()) {
            rows_.push_back(makeRow(server));
            continue;
        }
        if (!sameOnScreen(found->second->server(), server)) found->second->setServer(server);
        rows_.push_back(std::move(found->second));
        kept.erase(found);
    }
    endResetModel();
    for (auto& [id, row] : kept) retire(std::move(row));
    if (count() != before) emit countChanged();
}

void ServerListModel::setActions(ServerActions actions) {
    actions_ = std::move(actions);
    for (auto& row : rows_) row->setActions(actions_);
}

void ServerListModel::setShowCommandLine(bool on) {
    showCommandLine_ = on;
    for (auto& row : rows_) row->setShowCommandLine(on);
}

void ServerListModel::setExpandedID(const std::string& serverID) {
    expandedID_ = serverID;
    for (auto& row : rows_) row->setExpanded(row->server().id == serverID);
}

void ServerListModel::setFreshIDs(const std::set<std::string>& ids) {
    freshIDs_ = ids;
    for (auto& row : rows_) row->setFresh(ids.contains(row->server().id));
}

}  // namespace lanternfig
