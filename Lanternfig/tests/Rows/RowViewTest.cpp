// The row delegates in Qt Quick, offscreen: which buttons each row offers
// and what they call, clicks on the row, and outside text shown as text.
#include <QApplication>
#include <QMenu>

#include "DesktopServices.h"
#include "RowFixtures.h"
#include "Rows/ServerRow.h"
#include "Settings/SettingsStore.h"
#include "testing/FakeOpener.h"
#include "testing/QuickFixture.h"

namespace lanternfig {
namespace {

using namespace rowtests;


class RowView : public testing::QuickFixture {
protected:
    // The delegates go before the rows they show.
    void TearDown() override { clearRows(); }
    void clearRows() {
        window.reset();
        rows.clear();
    }

    ServerRow* addRow(Server server, bool canStop, std::shared_ptr<UrlOpening> browser = nullptr,
                      std::string stopUnavailable = {}) {
        rows.push_back(std::make_unique<ServerRow>(
            std::move(server),
            ServerActions::make({browser ? browser : opener, clipboard, &settings, [] {},
                                 [this](const Server& s) { stopped.push_back(s.id); }, canStop,
                                 std::move(stopUnavailable)})));
        return rows.back().get();
    }
    QQuickWindow* show(bool cards) {
        QQuickWindow* shown = load(rowListView, {{"rows", rowList(rows)}, {"cards", cards}});
        if (shown) settle();
        return shown;
    }
    QQuickItem* inRow(int index, const char* name) { return find(item(QString("row%1").arg(index)), name); }

    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    SettingsStore settings{std::make_unique<MemorySettingsBackend>()};
    std::vector<std::string> stopped;
    std::vector<std::unique_ptr<ServerRow>> rows;
};

TEST_F(RowView, EachRowOffersItsButtonsAndEachButtonCallsItsAction) {
    struct Kind {
        const char* name;
        Server server;
        bool canStop, open;
    };
    const Kind kinds[] = {
        {"web", webServer(), true, true},
        {"plain TCP", plainTcp(), true, false},
        {"web without the Companion", webServer(), false, true},
        {"desktop app", desktopApp(), false, false},
    };
    for (bool cards : {false, true}) {
        clearRows();
        for (const Kind& kind : kinds) addRow(kind.server, kind.canStop);
        ASSERT_TRUE(show(cards));
        for (int i = 0; i < int(std::size(kinds)); ++i) {
            const Kind& kind = kinds[i];
            SCOPED_TRACE(std::string(kind.name) + (cards ? " card" : " compact"));
            QQuickItem* open = inRow(i, "openButton");
            QQuickItem* copy = inRow(i, "copyButton");
            QQuickItem* stop = inRow(i, "stopButton");
            ASSERT_TRUE(open && copy && stop);
            EXPECT_EQ(open->isVisible(), kind.open);
            EXPECT_TRUE(copy->isVisible());
            EXPECT_EQ(stop->isVisible(), kind.canStop);

            const auto openedBefore = opener->opened.size();
            const auto copiedBefore = clipboard->calls.size();
            const auto stoppedBefore = stopped.size();
            if (kind.open) click(open);
            click(copy);
            if (kind.canStop) click(stop);
            EXPECT_EQ(opener->opened.size(), openedBefore + (kind.open ? 1 : 0));
            ASSERT_EQ(clipboard->calls.size(), copiedBefore + 2);
            EXPECT_EQ(clipboard->calls.back(),
                      "set:" + QString::fromStdString(kind.open ? "http://localhost:5173" : rows[i]->address().toStdString()));
            EXPECT_EQ(stopped.size(), stoppedBefore + (kind.canStop ? 1 : 0));
        }
    }
}

TEST_F(RowView, MarkupInOutsideTextShowsItsCharactersAndLongTextElides) {
    const QString markup = "<b>x</b><img src=\"http://example.com/a.png\">";
    Server server = webServer();
    server.provider->name = markup.toStdString();
    server.pageTitle = markup.toStdString();
    server.process.commandLine = std::vector<std::string>{"node", std::string(300, 'a')};
    Server longTitle = plainTcp();
    longTitle.process.name = std::string(300, 'w');
    for (bool cards : {false, true}) {
        SCOPED_TRACE(cards ? "card" : "compact");
        clearRows();
        addRow(server, true)->setShowCommandLine(true);
        rows.back()->setExpanded(true);
        addRow(longTitle, true);
        ASSERT_TRUE(show(cards));
        std::vector<const char*> names = {"title"};
        if (cards) names.push_back("pageTitle");
        for (const char* name : names) {
            QQuickItem* text = inRow(0, name);
            ASSERT_TRUE(text) << name;
            EXPECT_EQ(text->property("textFormat").toInt(), 0) << name;  // Text.PlainText
            EXPECT_EQ(text->property("text").toString(), isolatedText(markup)) << name;
        }
        // Drawn as its characters: as wide as the whole markup text, not one bold "x".
        EXPECT_GT(inRow(0, "title")->implicitWidth(), 150);

        QQuickItem* title = inRow(1, "title");
        EXPECT_TRUE(title->property("truncated").toBool());
        EXPECT_LT(title->width(), 480);

        // The command line, the detail's last line, stops after three lines
        // with an ellipsis; all of it can still be selected and copied.
        const int last = rows[0]->detailLines().size() - 1;
        ASSERT_EQ(rows[0]->detailLines().at(last).toMap().value("label"), "Command");
        QQuickItem* command = inRow(0, QString("detailValue%1").arg(last).toLatin1().constData());
        ASSERT_TRUE(command);
        EXPECT_EQ(command->property("textFormat").toInt(), 0);
        EXPECT_TRUE(command->property("truncated").toBool());
        // Cut between two laid-out lines, never through one: the next line
        // starts exactly where the value stops.
        int next = 0;
        QMetaObject::invokeMethod(command, "positionAt", Q_RETURN_ARG(int, next), Q_ARG(qreal, 1.0),
                                  Q_ARG(qreal, command->height() + 1));
        QRectF nextLine;
        QMetaObject::invokeMethod(command, "positionToRectangle", Q_RETURN_ARG(QRectF, nextLine), Q_ARG(int, next));
        EXPECT_NEAR(nextLine.y(), command->height(), 0.5);
        EXPECT_LT(command->height(), command->property("contentHeight").toDouble());
        EXPECT_EQ(command->property("text").toString(), isolatedText("node " + QString(300, QChar(u'a'))));
        EXPECT_TRUE(command->property("selectByMouse").toBool());
    }
}

// A compact row too narrow for the whole subtitle cuts its lead, never the pid.
TEST_F(RowView, ACompactRowNeverCutsThePid) {
    Server server = webServer();
    server.process.pid = 1953428;
    server.provider->runtime = std::string(200, 'r');
    addRow(server, true);
    addRow(plainTcp(), true);
    ASSERT_TRUE(show(false));
    QQuickItem* lead = inRow(0, "subtitle");
    QQuickItem* pid = inRow(0, "pid");
    ASSERT_TRUE(lead && pid);
    EXPECT_TRUE(lead->property("truncated").toBool());
    EXPECT_EQ(pid->property("text").toString(), QString::fromUtf8(" \u00B7 pid 1953428"));
    EXPECT_EQ(pid->width(), pid->implicitWidth());
    QQuickItem* texts = pid->parentItem()->parentItem()->parentItem();
    EXPECT_LE(pid->mapToItem(texts, QPointF(pid->width(), 0)).x(), texts->width() + 0.5) << "inside the text column";
    // Without a lead the pid stands alone.
    EXPECT_EQ(isolatedText(inRow(1, "pid")->property("text").toString()), rows[1]->subtitle());
}

// Copy answers in the row it was asked from, from the button or the menu,
// and goes back to "Copy" after a moment without moving the row's layout.
TEST_F(RowView, ACopyIsConfirmedOnTheRowItCameFrom) {
    for (bool cards : {false, true}) {
        SCOPED_TRACE(cards ? "card" : "compact");
        clearRows();
        addRow(webServer(), true);
        addRow(plainTcp(), true);
        ASSERT_TRUE(show(cards));
        QQuickItem* first = inRow(0, "copyButton");
        QQuickItem* second = inRow(1, "copyButton");
        const QRectF before(first->position(), first->size());
        EXPECT_EQ(first->property("text").toString(), "Copy");

        click(first);
        settle();
        EXPECT_EQ(first->property("text").toString(), "Copied");
        EXPECT_EQ(second->property("text").toString(), "Copy") << "only the row that was copied";
        EXPECT_EQ(QRectF(first->position(), first->size()), before) << "the longer label moves nothing";

        std::unique_ptr<QMenu> menu(rows[1]->contextMenu());
        for (QAction* action : menu->actions()) {
            if (action->text() == "Copy Port") action->trigger();
        }
        settle();
        EXPECT_EQ(clipboard->calls.back(), "set:5432");
        EXPECT_EQ(second->property("text").toString(), "Copied") << "a copy from the menu is confirmed on its row";

        EXPECT_TRUE(QTest::qWaitFor([&] { return first->property("text").toString() == "Copy"; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return second->property("text").toString() == "Copy"; }, 10000));
    }
}

// Open hands the address to the real opener, a child process found on the
// PATH; when there is none, or it fails, the row says why, in the row, under
// its header and above the next row.
TEST_F(RowView, AFailedOpenSaysWhyInTheRow) {
    struct Case {
        const char* name;
        std::optional<int> openerStatus;  // none: no xdg-open on the PATH at all
        const char* sentence;             // empty: it opened
    };
    const Case cases[] = {
        {"no opener", std::nullopt,
         "Couldn't open http://localhost:5173: no program to open web addresses was found (xdg-open is not "
         "installed)."},
        {"a failing opener", 4, "Couldn't open http://localhost:5173: xdg-open reported a failure (exit status 4)."},
        {"a working opener", 0, ""},
    };
    auto browser = std::make_shared<DesktopUrlOpener>();
    for (bool cards : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cards ? " card" : " compact"));
            testing::TemporaryFolder empty;
            std::optional<testing::FakeOpener> fake;
            if (c.openerStatus) fake.emplace(*c.openerStatus);
            testing::ScopedEnvironment path("PATH", fake ? fake->path() : empty.path().string());
            clearRows();
            addRow(webServer(), true, browser);
            addRow(webServer(), true, browser);
            ASSERT_TRUE(show(cards));
            QQuickItem* failure = inRow(0, "openFailure");
            ASSERT_TRUE(failure);
            EXPECT_FALSE(failure->isVisible());

            click(inRow(0, "openButton"));
            if (fake) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return !fake->opened().empty(); }, 20000));
                EXPECT_EQ(fake->opened(), "http://localhost:5173\n");
            }
            if (*c.sentence == '\0') {
                // The answer arrives through the event loop: give it every chance to show something.
                QTest::qWait(300);
                settle();
                EXPECT_FALSE(failure->isVisible());
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 20000));
            settle();
            EXPECT_EQ(failure->property("text").toString(), c.sentence);
            EXPECT_EQ(failure->property("textFormat").toInt(), 0);  // Text.PlainText
            EXPECT_FALSE(inRow(1, "openFailure")->isVisible()) << "only the row that was opened";
            // Whole, inside its own row, clear of the buttons and the next row.
            QQuickItem* row = item("row0");
            const QRectF inRowArea = failure->mapRectToItem(row, QRectF(0, 0, failure->width(), failure->height()));
            EXPECT_GE(inRowArea.top(), 0);
            EXPECT_LE(inRowArea.bottom(), row->height());
            EXPECT_FALSE(failure->property("truncated").toBool());
            QQuickItem* buttons = inRow(0, "copyButton");
            EXPECT_GE(failure->mapToScene(QPointF(0, 0)).y(), buttons->mapToScene(QPointF(0, buttons->height())).y());
            EXPECT_LE(row->mapToScene(QPointF(0, row->height())).y(), item("row1")->mapToScene(QPointF(0, 0)).y());
        }
    }
}

// The pointer still rests on Open when its failure shows: the button's tip
// does not cover the sentence, which stays whole and readable.
TEST_F(RowView, TheOpenButtonsTipNeverCoversItsFailure) {
    const QString tipText = "Open in your browser";
    auto browser = std::make_shared<DesktopUrlOpener>();
    for (bool cards : {false, true}) {
        SCOPED_TRACE(cards ? "card" : "compact");
        testing::TemporaryFolder empty;
        testing::ScopedEnvironment path("PATH", empty.path().string());  // no xdg-open: opening fails
        clearRows();
        addRow(webServer(), true, browser);
        addRow(webServer(), true, browser);
        ASSERT_TRUE(show(cards));
        QQuickItem* open = inRow(0, "openButton");
        QQuickItem* failure = inRow(0, "openFailure");
        ASSERT_TRUE(open && failure);
        hover(open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return testing::shownText(window->contentItem(), tipText); }, 5000))
            << "no tip over Open";

        click(open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 20000));
        settle();
        const QRectF sentence = failure->mapRectToScene(QRectF(0, 0, failure->width(), failure->height()));
        // However long the pointer rests there.
        for (int look = 0; look < 3; ++look) {
            if (QQuickItem* tip = testing::shownText(window->contentItem(), tipText)) {
                QQuickItem* box = tip->parentItem();
                const QRectF tipArea = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                EXPECT_FALSE(tipArea.intersects(sentence)) << "the tip covers \"" << failure->property("text").toString().toStdString() << "\"";
            }
            QTest::qWait(400);
        }
        hoverAway();
    }
}

// While the Companion says it cannot serve, each row keeps a muted Stop
// where its Stop button stood, whose tip says why; pressed, it asks for the
// stop all the same (the stop card then says why again). Before anyone asked
// the Companion, there is no Stop of either kind.
TEST_F(RowView, WithoutTheCompanionAMutedStopSaysWhy) {
    const std::string why = "The Lanternfig Companion isn't running, and stopping servers needs it.";
    struct Kind {
        const char* name;
        bool canStop;
        std::string stopUnavailable;
        bool stop, muted;
    };
    const Kind kinds[] = {
        {"the Companion serves", true, "", true, false},
        {"no Companion", false, why, false, true},
        {"not asked yet", false, "", false, false},
    };
    for (bool cards : {false, true}) {
        clearRows();
        for (const Kind& kind : kinds) addRow(webServer(), kind.canStop, nullptr, kind.stopUnavailable);
        ASSERT_TRUE(show(cards));
        for (int i = 0; i < int(std::size(kinds)); ++i) {
            const Kind& kind = kinds[i];
            SCOPED_TRACE(std::string(kind.name) + (cards ? " card" : " compact"));
            QQuickItem* stop = inRow(i, "stopButton");
            QQuickItem* muted = inRow(i, "stopUnavailableButton");
            ASSERT_TRUE(stop && muted);
            EXPECT_EQ(stop->isVisible(), kind.stop);
            EXPECT_EQ(muted->isVisible(), kind.muted);
            if (!kind.muted) continue;
            EXPECT_EQ(muted->property("text").toString(), "Stop");
            EXPECT_LT(muted->opacity(), 1);
            // Beside Copy, where Stop stands in a row that can stop.
            QQuickItem* copy = inRow(i, "copyButton");
            EXPECT_GT(muted->mapToScene(QPointF(0, 0)).x(), copy->mapToScene(QPointF(copy->width(), 0)).x());

            hover(muted);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return testing::shownText(window->contentItem(), QString::fromStdString(why)); }, 5000))
                << "no word of why";
            const auto before = stopped.size();
            click(muted);
            EXPECT_EQ(stopped.size(), before + 1) << "the stop was not asked for";
            hoverAway();
        }
    }
}

TEST_F(RowView, AClickTogglesTheDetailAndASecondaryClickOpensTheMenu) {
    ServerRow* row = addRow(webServer(), true);
    QObject::connect(row, &ServerRow::toggleRequested, row, [row] { row->setExpanded(!row->expanded()); });
    ASSERT_TRUE(show(false));
    QQuickItem* detail = inRow(0, "detail");
    QQuickItem* subtitle = inRow(0, "subtitle");
    EXPECT_FALSE(detail->isVisible());
    click(subtitle);
    EXPECT_TRUE(row->expanded());
    EXPECT_TRUE(detail->isVisible());
    // A click on a button is the button's, not the row's.
    click(inRow(0, "copyButton"));
    EXPECT_TRUE(row->expanded());
    click(subtitle);
    EXPECT_FALSE(row->expanded());

    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, centreOf(subtitle));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Open in Browser");
    menu->close();
}

}  // namespace
}  // namespace lanternfig
