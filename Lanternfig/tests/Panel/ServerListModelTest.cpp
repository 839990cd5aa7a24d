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
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> expected;  // "move a b": the row at a goes before the row at b
    };
    const Case cases[] = {
        {"unchanged", "abc", "abc", {}},
        {"from nothing", "", "abc", {"insert 0-2"}},
        {"appended", "ab", "abc", {"insert 2"}},
        {"inserted in the middle", "ac", "abc", {"insert 1"}},
        {"two new apart", "b", "abc", {"insert 0", "insert 2"}},
        {"removed", "abc", "ac", {"remove 1"}},
        {"all removed", "abc", "", {"remove 2", "remove 1", "remove 0"}},
        {"last moved to the top", "abc", "cab", {"move 2 0"}},
        {"first moved to the end", "abc", "bca", {"move 0 3"}},
        {"swapped", "ab", "ba", {"move 0 2"}},
        {"one moved down past many", "abcdefgh", "bcdefgah", {"move 0 7"}},
        {"reversed", "abcd", "dcba", {"move 2 4", "move 1 4", "move 0 4"}},
        {"mixed", "abcdf", "dbef", {"remove 2", "remove 0", "move 0 2", "insert 2"}},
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
        model.apply(listOf(c.after));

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
