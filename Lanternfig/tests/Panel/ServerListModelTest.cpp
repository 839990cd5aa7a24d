// The panel's list model applies a new server list as the fewest removals,
// moves, insertions and changes, checked by Qt's model tester; an unchanged
// list emits nothing, a kept server keeps its row object and a removed one
// lives until nothing holds it.
#include "Panel/ServerListModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

#include "ModelSignalLog.h"
#include "Rows/RowFixtures.h"
#include "Rows/ServerRow.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

// A server named by one letter: its id, its process name and its port follow from it.
Server listServer(char name, std::string title = {}) {
    Server server = testing::makeServer(std::uint16_t(3000 + name), 100 + name, std::string(1, name));
    server.id = std::string(16, name);
    if (!title.empty()) server.provider = testing::makeProvider(std::move(title));
    return server;
}

std::vector<Server> listOf(const std::string& names) {
    std::vector<Server> servers;
    for (char name : names) servers.push_back(listServer(name));
    return servers;
}

std::string shownOrder(const ServerListModel& model) {
    std::string order;
    for (int i = 0; i < model.count(); ++i) order += model.rowAt(i)->server().id.front();
    return order;
}

TEST(ServerListModelApply, EachPassGivesExactlyItsChanges) {
    // Also what the pass does to the rows in view, told before any change:
    // whether rows leave their places (the others wait for them to fade)
    // and whether rows that stay change place (new rows wait for the room).
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> expected;  // "move a b": the row at a goes before the row at b
        bool leaving, sliding;
    };
    const Case cases[] = {
        {"unchanged", "abc", "abc", {}, false, false},
        {"from nothing", "", "abc", {"insert 0-2"}, false, false},
        {"appended", "ab", "abc", {"insert 2"}, false, false},
        {"inserted in the middle", "ac", "abc", {"insert 1"}, false, true},
        {"two new apart", "b", "abc", {"insert 0", "insert 2"}, false, true},
        {"removed", "abc", "ac", {"remove 1"}, true, true},
        {"the last removed", "abc", "ab", {"remove 2"}, true, false},
        {"all removed", "abc", "", {"remove 2", "remove 1", "remove 0"}, true, false},
        {"last moved to the top", "abc", "cab", {"move 2 0"}, true, true},
        {"first moved to the end", "abc", "bca", {"move 0 3"}, true, true},
        {"swapped", "ab", "ba", {"move 0 2"}, true, true},
        {"one moved down past many", "abcdefgh", "bcdefgah", {"move 0 7"}, true, true},
        {"reversed", "abcd", "dcba", {"move 2 4", "move 1 4", "move 0 4"}, true, true},
        {"mixed", "abcdf", "dbef", {"remove 2", "remove 0", "move 0 2", "insert 2"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(listOf(c.before));
        std::map<std::string, ServerRow*> kept;
        for (int i = 0; i < model.count(); ++i) kept[model.rowAt(i)->server().id] = model.rowAt(i);

        ModelSignalLog log(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        // What the view reads when the first change reaches it.
        std::optional<std::pair<bool, bool>> toldFirst;
        auto firstChange = [&] {
            if (!toldFirst) toldFirst = {model.leaving(), model.sliding()};
        };
        for (auto signal : {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted}) {
            QObject::connect(&model, signal, &model, firstChange);
        }
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, &model, firstChange);
        model.apply(listOf(c.after));
        if (!c.expected.empty()) {
            ASSERT_TRUE(toldFirst);
            EXPECT_EQ(toldFirst->first, c.leaving) << "leaving";
            EXPECT_EQ(toldFirst->second, c.sliding) << "sliding";
        }

        EXPECT_EQ(log.entries, c.expected);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(layouts.count(), 0);
        EXPECT_EQ(shownOrder(model), c.after);
        // A server that stayed keeps its row, and with it the delegate's hover and focus.
        for (int i = 0; i < model.count(); ++i) {
            auto found = kept.find(model.rowAt(i)->server().id);
            if (found != kept.end()) EXPECT_EQ(found->second, model.rowAt(i));
        }
    }
}

// A change of the rows' look shows the list anew: one reset, after which
// each kept server still has its row (and its state) and a dropped one is
// retired like any removed row.
TEST(ServerListModelApply, AListShownAnewKeepsTheRowsOfTheServersThatStay) {
    ServerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setExpandedID(listServer('b').id);
    model.apply(listOf("abc"));
    QPointer<ServerRow> a = model.rowAt(0);
    QPointer<ServerRow> b = model.rowAt(1);
    auto holder = std::make_unique<QObject>();
    a->hold(holder.get());

    ModelSignalLog log(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy counts(&model, &ServerListModel::countChanged);
    std::vector<Server> next = {listServer('d'), listServer('b', "Vite"), listServer('c')};
    model.replace(next);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(counts.count(), 0);
    EXPECT_EQ(shownOrder(model), "dbc");
    EXPECT_EQ(model.rowAt(1), b.data());
    EXPECT_TRUE(b->expanded());
    EXPECT_EQ(b->title(), rowtests::isolatedText("Vite"));
    EXPECT_FALSE(model.rowAt(0)->expanded());
    // The dropped row goes once nothing holds it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a.isNull());
    holder.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
}

TEST(ServerListModelApply, AChangedServerUpdatesItsRowInPlaceAndTheLastSeenTimeAloneChangesNothing) {
    ServerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.apply(listOf("abc"));
    ServerRow* b = model.rowAt(1);
    QSignalSpy rowChanged(b, &ServerRow::serverChanged);
    ModelSignalLog log(model);

    std::vector<Server> seenAgain = listOf("abc");
    for (Server& server : seenAgain) server.lastSeen = server.lastSeen + 3;
    model.apply(seenAgain);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(rowChanged.count(), 0);

    std::vector<Server> identified = {listServer('a'), listServer('b', "Vite"), listServer('c')};
    model.apply(identified);
    EXPECT_EQ(log.entries, std::vector<std::string>{"change 1"});
    EXPECT_EQ(model.rowAt(1), b);
    EXPECT_EQ(b->title(), rowtests::isolatedText("Vite"));
    EXPECT_EQ(rowChanged.count(), 1);
}

TEST(ServerListModelApply, RowsTakeTheirExpandedFreshAndCommandLineStateWhereverTheyStand) {
    ServerListModel model;
    model.setFreshIDs({listServer('c').id});
    model.setExpandedID(listServer('b').id);
    model.setShowCommandLine(true);
    model.apply(listOf("abc"));
    EXPECT_FALSE(model.rowAt(0)->expanded());
    EXPECT_TRUE(model.rowAt(1)->expanded());
    EXPECT_TRUE(model.rowAt(2)->fresh());
    EXPECT_FALSE(model.rowAt(1)->fresh());
    EXPECT_TRUE(model.rowAt(0)->showCommandLine());

    QSignalSpy toggles(&model, &ServerListModel::toggleRequested);
    model.rowAt(2)->toggle();
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles.at(0).at(0).toString().toStdString(), listServer('c').id);
}

TEST(ServerListModelApply, ARemovedRowLivesUntilTheLastItemHoldingItIsGone) {
    ServerListModel model;
    model.apply(listOf("abc"));
    QPointer<ServerRow> held = model.rowAt(0);
    QPointer<ServerRow> listed = model.rowAt(1);
    QPointer<ServerRow> loose = model.rowAt(2);
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    held->hold(first.get());
    held->hold(second.get());
    listed->hold(first.get());
    auto flush = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };

    model.apply(listOf("b"));
    flush();
    EXPECT_TRUE(loose.isNull()) << "a removed row nothing holds goes";
    EXPECT_FALSE(held.isNull());
    first.reset();
    flush();
    EXPECT_FALSE(held.isNull()) << "one holder is left";
    EXPECT_FALSE(listed.isNull()) << "a listed row stays whoever lets go of it";
    second.reset();
    flush();
    EXPECT_TRUE(held.isNull());
    EXPECT_EQ(model.rowAt(0), listed.data());
}

}  // namespace
}  // namespace lanternfig
