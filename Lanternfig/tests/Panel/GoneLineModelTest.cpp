// The recently stopped lines change as removals, insertions and changes in
// place, never as a reset (which throws a scrolled view back to its top),
// and end as exactly the list applied.
#include "Panel/GoneLineModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ModelSignalLog.h"

namespace lanternfig {
namespace {

// A line named by one letter; a capital letter is the same server renamed.
std::vector<GoneLineModel::Line> linesOf(const std::string& names) {
    std::vector<GoneLineModel::Line> lines;
    for (char name : names) {
        const QChar id = QChar(name).toLower();
        lines.push_back({QString(16, id), QString::number(3000 + id.unicode()), QString(name)});
    }
    return lines;
}

std::string shownNames(const GoneLineModel& model) {
    std::string names;
    for (int i = 0; i < model.count(); ++i) {
        names += model.data(model.index(i), GoneLineModel::nameRole).toString().toStdString();
    }
    return names;
}

TEST(GoneLineModelApply, EachChangeArrivesAsItsOwnRowsAndTheListEndsAsApplied) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"unchanged", "abc", "abc", {}},
        {"from nothing", "", "abc", {"insert 0-2"}},
        {"a server stops", "abc", "zabc", {"insert 0"}},
        {"one stops, the oldest expires", "abcd", "zabc", {"remove 3", "insert 0"}},
        {"two stop at once", "abc", "yzab", {"remove 2", "insert 0-1"}},
        {"all expire", "abc", "", {"remove 2", "remove 1", "remove 0"}},
        // A server that came back and stopped again leaves its old place.
        {"stopped again", "abcd", "cabd", {"remove 2", "insert 0"}},
        {"renamed in place", "abc", "aBc", {"change 1"}},
        {"everything new", "abc", "xyz", {"remove 2", "remove 1", "remove 0", "insert 0-2"}},
        {"new between kept ones", "ac", "xabcy", {"insert 0", "insert 2", "insert 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoneLineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(linesOf(c.before));
        ModelSignalLog log(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&model, &GoneLineModel::countChanged);
        model.apply(linesOf(c.after));

        EXPECT_EQ(log.entries, c.expected);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(shownNames(model), c.after);
        EXPECT_EQ(counts.count(), c.before.size() == c.after.size() ? 0 : 1);
        EXPECT_EQ(model.data(model.index(0), GoneLineModel::portRole).toString(),
                  c.after.empty() ? QString() : QString::number(3000 + QChar(c.after[0]).toLower().unicode()));
    }
}

}  // namespace
}  // namespace lanternfig
