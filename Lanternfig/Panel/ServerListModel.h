#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Rows/ServerActions.h"

namespace lanternfig {

class ServerRow;

// The panel's list of rows, one `ServerRow` per server, kept by server id.
// A new list is applied as the fewest removals, moves, insertions and
// changes that turn the old order into the new one, never as a reset, so a
// pass leaves the scroll position, the hovered row and the focused row
// where they were, and an unchanged list emits nothing.
//
// The model owns its rows; a removed row lives on, unlisted, until the
// last view item that holds it (ServerRow::hold) is destroyed.
//
// Each pass also says what it does to the rows in view, so the view can
// play it without two rows ever sharing a place: rows that leave their
// place (removed, or moved elsewhere) fade out first, then the rows that
// stay slide to their new places, and only then do new rows (and moved ones,
// in their new place) fade in.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel content")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The last pass takes rows out of their places: the others wait for them to fade.
    Q_PROPERTY(bool leaving READ leaving NOTIFY passChanged)
    // The last pass moves rows that stay: new rows wait for them to make room.
    Q_PROPERTY(bool sliding READ sliding NOTIFY passChanged)

public:
    enum Role { rowRole = Qt::UserRole + 1, serverIdRole };

    explicit ServerListModel(QObject* parent = nullptr);
    ~ServerListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    ServerRow* rowAt(int index) const;
    ServerRow* rowFor(const std::string& serverID) const;
    // The row's place in the list, -1 when it is not listed.
    int indexOf(const std::string& serverID) const { return indexOf(serverID, 0); }
    Q_INVOKABLE int indexOfServer(const QString& serverID) const { return indexOf(serverID.toStdString()); }

    bool leaving() const { return leaving_; }
    bool sliding() const { return sliding_; }

    void apply(const std::vector<Server>& servers);
    // Applies `servers` as a new set of rows, all shown anew at once, with
    // no motion (the rows change their look, say): a model reset, in which
    // a server that stays keeps its row object.
    void replace(const std::vector<Server>& servers);
    void setActions(ServerActions actions);
    void setShowCommandLine(bool on);
    void setExpandedID(const std::string& serverID);
    void setFreshIDs(const std::set<std::string>& ids);

signals:
    void countChanged();
    void passChanged();
    // A row asked to open or close its detail.
    void toggleRequested(const QString& serverID);

private:
    std::unique_ptr<ServerRow> makeRow(const Server& server);
    int indexOf(const std::string& serverID, int from) const;
    void retire(std::unique_ptr<ServerRow> row);
    void notePass(const std::vector<Server>& servers);

    std::vector<std::unique_ptr<ServerRow>> rows_;
    ServerActions actions_;
    bool showCommandLine_ = false;
    std::string expandedID_;
    std::set<std::string> freshIDs_;
    bool leaving_ = false;
    bool sliding_ = false;
};

}  // namespace lanternfig
