#pragma once

#include <QAbstractItemModel>

#include <string>
#include <vector>

namespace lanternfig {

// Every structural signal of a list model in the order it sent them:
// "insert 0-2", "remove 1", "move a b" (the row at a goes before the row
// at b), "change 3".
class ModelSignalLog {
public:
    explicit ModelSignalLog(QAbstractItemModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) { add("insert", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) { add("remove", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             entries.push_back("move " + std::to_string(first) + " " + std::to_string(to));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             add("change", from.row(), to.row());
                         });
    }
    std::vector<std::string> entries;

private:
    void add(const char* what, int a, int b) {
        entries.push_back(std::string(what) + " " + std::to_string(a) + (a == b ? "" : "-" + std::to_string(b)));
    }
};

}  // namespace lanternfig
