// The General tab's hidden list changes by the rows that went and came, so a
// view keeps its place and makes only the rows it shows; a list changed
// nearly everywhere is one reset. Either way it ends as the list applied.
#include "SettingsWindow/HiddenListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "Panel/ModelSignalLog.h"

namespace lanternfig {
namespace {

// Hidden ports as numbers and process names as words: "80 443 node vite".
std::vector<GeneralTab::HiddenEntry> entriesOf(const std::string& words) {
    ListOptions options;
    std::istringstream in(words);
    for (std::string word; in >> word;) {
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            options.hiddenPorts.insert(static_cast<std::uint16_t>(std::stoi(word)));
        } else {
            options.hiddenProcessNames.insert(word);
        }
    }
    return GeneralTab::hiddenEntries(options);
}

std::vector<std::string> shownTexts(const HiddenListModel& model) {
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts.push_back(model.data(model.index(row), HiddenListModel::textRole).toString().toStdString());
    }
    return texts;
}

std::vector<std::string> textsOf(const std::vector<GeneralTab::HiddenEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) texts.push_back(entry.text);
    return texts;
}

TEST(HiddenListModelApply, EachChangeArrivesAsTheRowsThatWentAndCame) {
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"unchanged", "80 443 node", "80 443 node", {}},
        {"from nothing", "", "80 node vite", {"insert 0-2"}},
        {"one shown again", "80 443 8080 Node vite", "80 8080 Node vite", {"remove 1"}},
        {"one hidden from the panel", "80 8080 vite", "80 8080 Node vite", {"insert 2"}},
        {"the ports shown, then the names", "80 443 node vite", "node vite", {"remove 0-1"}},
        {"all shown again", "80 443 node vite", "", {"remove 0-3"}},
        {"a port goes and a name comes", "80 443 vite", "80 node vite", {"remove 1", "insert 1"}},
        {"an edit of the file", "22 80 node", "21 80 8080 deno node zsh",
         {"insert 0", "remove 1", "insert 2-3", "insert 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(entriesOf(c.before));
        ModelSignalLog log(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy counts(&model, &HiddenListModel::countChanged);
        model.apply(entriesOf(c.after));
        EXPECT_EQ(log.entries, c.expected);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(counts.count(), entriesOf(c.before).size() == entriesOf(c.after).size() ? 0 : 1);
        EXPECT_EQ(shownTexts(model), textsOf(entriesOf(c.after)));
    }
}

// Every other name of a long list replaced: one reset, not thousands of
// edits that each move the rest of the list.
TEST(HiddenListModelApply, AListChangedNearlyEverywhereIsOneReset) {
    std::string before, after;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "name-" + std::to_string(10000 + i);
        before += name + " ";
        after += (i % 2 ? name + "-renamed" : name) + " ";
    }
    HiddenListModel model;
    model.apply(entriesOf(before));
    ModelSignalLog log(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.apply(entriesOf(after));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shownTexts(model), textsOf(entriesOf(after)));
}

}  // namespace
}  // namespace lanternfig
