// The panel content in Qt Quick, offscreen: each body state with its header
// and footer, the recently stopped section, the stop card on its own surface
// only, and Escape going to the card before the panel.
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Glyphs.h"
#include "Monitoring/AgeTexts.h"
#include "PanelFixtures.h"
#include "Panel/ServerListModel.h"
#include "Rows/ServerRow.h"
#include "testing/QuickFixture.h"
#include "ThemeEnvironment.h"

namespace lanternfig {
namespace {

using namespace paneltests;
using testing::shownText;
using testing::visibleTexts;

class PanelView : public testing::QuickFixture {
protected:
    // The view goes before the models it shows.
    void TearDown() override { window.reset(); }
    PanelHarness& harnessFor(PanelSurface surface) {
        harnesses.push_back(std::make_unique<PanelHarness>(surface));
        return *harnesses.back();
    }
    std::vector<std::unique_ptr<PanelHarness>> harnesses;
    QQuickWindow* show(PanelHarness& harness) {
        QQuickWindow* shown = load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)}});
        if (shown) settle();
        return shown;
    }
    bool shows(const char* name) {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    QString textOf(const char* name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Waits until the stop card has come in and ended any change of its
    // height, and the window has grown to hold it: its buttons are then
    // where they stay, inside the window. (A click while the card grows
    // lands below the window's bottom and is lost.)
    bool cardAtRest() {
        return QTest::qWaitFor([&] {
            settle();
            QQuickItem* overlay = find(window->contentItem(), "killOverlay");
            QQuickItem* card = find(window->contentItem(), "killCard");
            QQuickItem* panel = find(window->contentItem(), "panel");
            if (!overlay || !card || !panel || overlay->opacity() != 1) return false;
            QQmlListReference transforms(overlay, "transform");
            if (transforms.count() != 1 || transforms.at(0)->property("y").toDouble() != 0) return false;
            const int fixedHeight = window->property("fixedHeight").toInt();
            const double wanted = fixedHeight > 0 ? fixedHeight : std::max(60.0, panel->implicitHeight());
            const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            return card->height() == card->implicitHeight() && std::abs(window->height() - wanted) < 1 &&
                   window->contentItem()->height() == window->height() && cardArea.bottom() <= window->height();
        }, 5000);
    }
};

TEST_F(PanelView, EachBodyStateShowsItsOwnBodyHeaderAndFooter) {
    struct Case {
        const char* name;
        PanelState state;
        const char* body;
        QString count;  // empty: no count in the header
        bool hidden, updated;
    };
    PanelState looking;
    PanelState failed = panelStateWith(sixServers());
    failed.scanError = "Couldn't read the list of listening ports.";
    PanelState empty = panelStateWith({});
    empty.hiddenCount = 2;
    PanelState one = panelStateWith({sixServers().front()});
    one.lastScan.reset();
    const Case cases[] = {
        {"before the first scan", looking, "lookingBody", "", false, false},
        {"a failed scan with servers still held", failed, "errorBody", "6 servers", false, true},
        {"nothing listens", empty, "emptyBody", "0 servers", true, true},
        {"one server", one, "serverList", "1 server", false, false},
        {"six servers", panelStateWith(sixServers()), "serverList", "6 servers", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(PanelSurface::popover);
        harness.model.setState(c.state);
        ASSERT_TRUE(show(harness));
        for (const char* body : {"lookingBody", "errorBody", "emptyBody", "serverList"}) {
            EXPECT_EQ(shows(body), std::string(body) == c.body) << body;
        }
        EXPECT_EQ(shows("serverCount"), !c.count.isEmpty());
        if (!c.count.isEmpty()) EXPECT_EQ(textOf("serverCount"), c.count);
        EXPECT_EQ(shows("hiddenButton"), c.hidden);
        EXPECT_EQ(shows("updatedLabel"), c.updated);
        EXPECT_TRUE(shows("quitButton"));
        EXPECT_TRUE(shows("detachButton"));
        EXPECT_FALSE(shows("closeButton"));
        EXPECT_FALSE(shows("killCard"));
        if (c.state.scanError) {
            EXPECT_EQ(textOf("errorText"), QString::fromStdString(*c.state.scanError));
            EXPECT_EQ(item("errorText")->property("textFormat").toInt(), 0);  // Text.PlainText
        }
        if (std::string(c.body) == "serverList") {
            const int rows = int(c.state.servers.size());
            EXPECT_TRUE(item(QString("row%1").arg(rows - 1)));
            // The popover's list is as tall as its rows, up to 460.
            QQuickItem* list = item("serverList");
            EXPECT_NEAR(list->height(), std::min(460.0, list->property("contentHeight").toDouble() + 12), 1);
        }
        window.reset();
    }
}

// The part of an item the window shows: its scene rectangle, cut by every
// clipping item above it.
QRectF shownPart(QQuickItem* item) {
    QRectF part = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip()) part &= above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
    }
    return part;
}

// The floating panel keeps its header at the top and its footer at the
// bottom whatever its body shows and however tall it is; a body other than
// the list sits in the middle of the room between them, and one taller than
// that room is cut at its edges (it never pushes the footer out of a short
// panel). (Laid out by stretching every band, the header and footer drifted
// inwards by a share of the spare height.)
TEST_F(PanelView, TheFloatingPanelKeepsItsHeaderAtTheTopAndItsFooterAtTheBottom) {
    PanelState failed = panelStateWith(sixServers());
    failed.scanError = "Couldn't read the list of listening ports.";
    PanelState gone = panelStateWith({});
    gone.recentlyGone = {sixServers().front()};
    gone.hiddenCount = 2;
    PanelState goneOpen = panelStateWith({});
    goneOpen.recentlyGone = recentlyStopped(3);
    struct Case {
        const char* body;
        PanelState state;
        bool showGone;
        const char* words;  // what must show of the body, however short the panel
    };
    const Case cases[] = {{"lookingBody", PanelState{}, false, "lookingBody"},
                          {"errorBody", failed, false, "errorText"},
                          {"emptyBody", panelStateWith({}), false, "emptyTitle"},
                          {"emptyBody", gone, false, "emptyTitle"},
                          {"emptyBody", goneOpen, true, "goneLine0"},
                          {"serverList", panelStateWith(sixServers()), false, "row0"}};
    // 160 is the smallest the panel is made.
    for (int height : {160, 220, 300, 440, 700}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.body) + (c.showGone ? " with recently stopped open" : "") + " in a panel " +
                         std::to_string(height) + " high");
            PanelHarness& harness = harnessFor(PanelSurface::floating);
            harness.model.setState(c.state);
            harness.model.setShowGone(c.showGone);
            ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                             {"fixedHeight", height}}));
            settle();
            auto top = [](QQuickItem* i) { return shownPart(i).top(); };
            auto bottom = [](QQuickItem* i) { return shownPart(i).bottom(); };
            QQuickItem* header = item("header");
            QQuickItem* footer = item("footer");
            QQuickItem* shown = item(c.body);
            ASSERT_TRUE(shown->isVisible());
            EXPECT_EQ(top(header), 12);
            EXPECT_EQ(bottom(footer), height - 9);
            // The footer's links are whole and in the panel.
            for (const char* link : {"quitButton", "hiddenButton"}) {
                QQuickItem* button = item(link);
                if (!button->isVisible()) continue;
                const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                EXPECT_TRUE(QRectF(0, 0, 420, height).contains(area)) << link;
                EXPECT_EQ(shownPart(button), area) << link << " is cut";
            }
            // Between them, nothing over anything else.
            double above = bottom(header);
            for (const char* name : {c.body, "goneSection"}) {
                QQuickItem* band = item(name);
                if (!band->isVisible()) continue;
                EXPECT_GE(top(band), above) << name;
                above = bottom(band);
            }
            EXPECT_LE(above, top(footer));
            // What the body says shows, at least in part.
            QQuickItem* words = item(c.words);
            ASSERT_TRUE(words);
            EXPECT_GT(shownPart(words).height(), std::min(12.0, words->height() - 1)) << c.words;
            const double room = top(item(c.state.recentlyGone.empty() ? "footer" : "goneSection")) - bottom(header);
            if (std::string(c.body) == "serverList") {
                EXPECT_EQ(top(shown), bottom(header) + 8) << "the list fills the room";
            } else if (shown->height() <= room) {
                const double middle = top(shown) + shown->height() / 2 - bottom(header);
                EXPECT_NEAR(middle, room / 2, 8) << "the body in the middle of the room";
            }
            window.reset();
        }
    }
}

TEST_F(PanelView, TheHeaderButtonsSayWhatTheyDoAndDrawTheirIconsInTheSecondaryColour) {
    struct Case {
        const char* name;
        PanelSurface surface;
        bool detached, ghost;
        const char* button;
        QString help;
        const char* colour;  // the theme environment's property
    };
    const Case cases[] = {
        {"detach", PanelSurface::popover, false, false, "detachButton", "Detach as a floating panel that stays on top",
         "textSecondary"},
        {"detach while the panel floats", PanelSurface::popover, true, false, "detachButton",
         "Close the floating panel", "textSecondary"},
        {"popover's settings", PanelSurface::popover, false, false, "settingsButton", "Settings", "textSecondary"},
        {"fade off", PanelSurface::floating, false, false, "ghostButton", "Fade when the pointer is away",
         "textSecondary"},
        {"fade on", PanelSurface::floating, false, true, "ghostButton", "Fade when the pointer is away", "accentText"},
        {"floating panel's settings", PanelSurface::floating, false, false, "settingsButton", "Settings",
         "textSecondary"},
        {"close", PanelSurface::floating, false, false, "closeButton", "Close", "textSecondary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(c.surface);
        harness.model.setState(panelStateWith(sixServers()));
        harness.model.setDetached(c.detached);
        harness.model.setGhostEnabled(c.ghost);
        ASSERT_TRUE(show(harness));
        QQuickItem* button = item(c.button);
        ASSERT_TRUE(button);
        auto* environment = ThemeEnvironment::forWindow(window.get());
        const QColor wanted = environment->property(c.colour).value<QColor>();
        EXPECT_EQ(find(button, "label")->property("color").value<QColor>(), wanted);
        EXPECT_NE(wanted, environment->text());

        EXPECT_FALSE(visibleTexts(window->contentItem()).contains(c.help));
        hover(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(window->contentItem()).contains(c.help); }, 5000))
            << "no tooltip " << c.help.toStdString();
        // Under the button, even one that turns under the pointer.
        if (QQuickItem* tip = shownText(window->contentItem(), c.help)) {
            QTest::qWait(400);  // the button's turn and growth play out
            const QRectF tipArea = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
            const QRectF buttonArea = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            EXPECT_GE(tipArea.top(), buttonArea.bottom()) << "the tip covers its button";
        }
        hoverAway();
        window.reset();
    }
}

TEST_F(PanelView, TheCountRollsWhenItChangesOnBothSurfacesButNotWithReducedMotion) {
    struct Case {
        const char* name;
        PanelSurface surface;
        bool reduceMotion;
        bool rolls;
    };
    const Case cases[] = {
        {"popover", PanelSurface::popover, false, true},
        {"floating panel", PanelSurface::floating, false, true},
        {"popover, reduced motion", PanelSurface::popover, true, false},
        {"floating panel, reduced motion", PanelSurface::floating, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(c.surface);
        std::vector<Server> servers = sixServers();
        harness.model.setState(panelStateWith({servers.begin(), servers.begin() + 3}));
        ASSERT_TRUE(show(harness));
        ThemeEnvironment::forWindow(window.get())->setReduceMotion(c.reduceMotion);
        QQuickItem* count = item("serverCount");
        QQmlListReference transforms(count, "transform");
        ASSERT_EQ(transforms.count(), 1);
        QObject* roll = transforms.at(0);
        EXPECT_EQ(roll->property("y").toDouble(), 0);

        QObject* rolling = count->findChild<QObject*>("countRoll");
        ASSERT_TRUE(rolling);

        harness.model.setState(panelStateWith(servers));
        EXPECT_EQ(count->property("text").toString(), "6 servers");
        EXPECT_EQ(rolling->property("running").toBool(), c.rolls);
        // The roll ends, where the count rests.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rolling->property("running").toBool(); }, 5000));
        EXPECT_EQ(roll->property("y").toDouble(), 0);
        window.reset();
    }
}

TEST_F(PanelView, ALongListScrollsInsideThePopoversLimitAndAPassKeepsTheScrollPosition) {
    PanelHarness& harness = harnessFor(PanelSurface::popover);
    std::vector<Server> many;
    for (int i = 0; i < 4; ++i) {
        for (Server server : sixServers()) {
            server.id += std::to_string(i);
            server.endpoint.port = std::uint16_t(server.endpoint.port + i);
            many.push_back(server);
        }
    }
    harness.model.setState(panelStateWith(many));
    ASSERT_TRUE(show(harness));
    QQuickItem* list = item("serverList");
    EXPECT_DOUBLE_EQ(list->height(), 460);
    list->setProperty("contentY", 200.0);
    // A pass that adds a server at the end and changes one row leaves the list where it was.
    many.push_back(sixServers().front());
    many.back().id = "ffffffffffffffff";
    many[3].provider->name = "Rails 8";
    harness.model.setState(panelStateWith(many));
    settle();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 200.0);
}

// Waits until no row of the list moves any more (its transitions ended),
// then says where each model row's delegate sits: the delegate showing
// that very ServerRow, found by its row, never by its creation order.
struct PlacedRow {
    QQuickItem* item = nullptr;
    double y = 0, height = 0;
};

// Whether the list still plays a pass: a row arriving, moving away or
// making room. (A row fading in is not yet on screen, and the rows around
// it may stand still meanwhile.)
bool rowsInMotion(QQuickItem* list) {
    for (const char* name : {"add", "displaced", "move"}) {
        QObject* transition = list->property(name).value<QObject*>();
        if (transition && transition->property("running").toBool()) return true;
    }
    return false;
}

// What became of the delegate of `row`, for a failure's message.
std::string delegateOf(QQuickItem* list, ServerRow* row) {
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems()) {
        if (child->property("row").value<ServerRow*>() != row) continue;
        return "its delegate shows at opacity " + std::to_string(child->opacity()) +
               (child->isVisible() ? "" : ", hidden") + (rowsInMotion(list) ? ", rows still moving" : "");
    }
    return "it has no delegate";
}

std::vector<PlacedRow> placedRows(QQuickItem* list, ServerListModel* model) {
    QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
    std::vector<PlacedRow> placed(model->count());
    for (QQuickItem* child : content->childItems()) {
        if (!child->isVisible() || child->opacity() < 0.99) continue;  // a row leaving
        auto* row = child->property("row").value<ServerRow*>();
        for (int i = 0; i < model->count(); ++i) {
            if (row && model->rowAt(i) == row) placed[i] = {child, child->y(), child->height()};
        }
    }
    return placed;
}

TEST_F(PanelView, RowsKeepTheirOwnPlaceThroughInsertionsMovesAndRemovalsInAnOpenPanel) {
    // Each step is a new pass over an open, visible panel; after it every
    // row shows its own server in its own slot, under the one before it.
    auto server = [](int n) {
        Server s = testing::makeServer(std::uint16_t(3000 + n), 5000 + n);
        s.id = "server" + std::to_string(n);
        return s;
    };
    auto servers = [&](std::vector<int> ns) {
        std::vector<Server> list;
        for (int n : ns) list.push_back(server(n));
        return list;
    };
    // The density changes in the same pass as the list (a settings file
    // written once with both): every row changes height while the others
    // make room or close up.
    // A row may also open its detail while the others still move.
    struct Step {
        const char* name;
        std::vector<int> order;
        Density density = Density::compact;
        int openWhileMoving = -1;  // the server whose row opens 60 ms into the pass
    };
    const Step steps[] = {
        {"one server starts at the top", {9, 1, 2}},
        {"one at the end", {9, 1, 2, 3}},
        {"two in the middle", {9, 1, 4, 5, 2, 3}},
        {"a move and a removal", {3, 9, 4, 5, 2}},
        {"many at once, every other place", {10, 3, 11, 9, 12, 4, 13, 5, 14, 2, 15}},
        {"reversed", {15, 2, 14, 5, 13, 4, 12, 9, 11, 3, 10}},
        {"cards, and the first row hidden", {2, 14, 5, 13, 4, 12, 9, 11, 3, 10}, Density::cards},
        {"compact, and a row in the middle hidden", {2, 14, 5, 4, 12, 9, 11, 3, 10}},
        {"cards, and one shown again", {2, 14, 5, 13, 4, 12, 9, 11, 3, 10}, Density::cards},
        {"compact, with a move and a removal", {14, 2, 5, 13, 4, 12, 9, 11, 3}},
        {"a row opens while the others close up", {14, 5, 13, 4, 12, 9, 11, 3}, Density::compact, 13},
        {"a row closes while the others make room", {14, 5, 13, 4, 12, 9, 11, 3, 16}, Density::compact, 13},
        {"all but one go", {4}},
        {"all new", {20, 21, 22}},
    };
    for (PanelSurface surface : {PanelSurface::floating, PanelSurface::popover}) {
        SCOPED_TRACE(surface == PanelSurface::floating ? "floating" : "popover");
        PanelHarness& harness = harnessFor(surface);
        harness.model.setState(panelStateWith(servers({1, 2})));
        QSignalSpy warnings(&engine, &QQmlEngine::warnings);
        QQuickWindow* shown = load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                                   {"fixedHeight", 1400}});
        ASSERT_TRUE(shown);
        settle();
        QQuickItem* list = item("serverList");
        ServerListModel* rows = harness.model.list();
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            PanelState state = panelStateWith(servers(step.order));
            state.density = step.density;
            harness.model.setState(state);
            ASSERT_EQ(rows->count(), int(step.order.size()));
            if (step.openWhileMoving >= 0) {
                QTest::qWait(60);
                harness.model.toggleRow(QString::fromStdString(server(step.openWhileMoving).id));
            }
            std::vector<PlacedRow> placed;
            // Done once the pass has played and every row is in place and
            // stays there for a while (the list lays its rows out again
            // once their motion ends). Rows far below the popover's limit
            // have no delegate at all.
            auto settled = [&] {
                if (rowsInMotion(list)) {
                    placed.clear();
                    return false;
                }
                std::vector<PlacedRow> now = placedRows(list, rows);
                const bool still = !now.empty() && now.front().item && now.size() == placed.size() &&
                                   std::equal(now.begin(), now.end(), placed.begin(), [](auto& a, auto& b) {
                                       return a.item == b.item && a.y == b.y && a.height == b.height;
                                   });
                placed = now;
                return still;
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { settle(); QTest::qWait(150); return settled(); }, 10000));
            const double spacing = list->property("spacing").toDouble();
            for (int i = 0; i < int(placed.size()); ++i) {
                SCOPED_TRACE(i);
                // The popover's list scrolls: rows below its bottom need no delegate yet.
                if (!placed[i].item && i > 0 &&
                    placed[i - 1].y + placed[i - 1].height + spacing >= list->height() - 12) {
                    break;
                }
                ASSERT_TRUE(placed[i].item) << "row " << i << " is not on screen: " << delegateOf(list, rows->rowAt(i));
                EXPECT_GT(placed[i].height, 20);
                QQuickItem* shownRow = placed[i].item->property("item").value<QQuickItem*>();
                ASSERT_TRUE(shownRow);
                EXPECT_EQ(shownRow->property("row").value<ServerRow*>(), rows->rowAt(i));
                if (i == 0) {
                    EXPECT_NEAR(placed[i].y, 0, 0.5);
                } else {
                    EXPECT_NEAR(placed[i].y, placed[i - 1].y + placed[i - 1].height + spacing, 0.5);
                }
            }
        }
        for (const QList<QVariant>& batch : warnings) {
            for (const QQmlError& error : batch.at(0).value<QList<QQmlError>>()) {
                ADD_FAILURE() << error.toString().toStdString();
            }
        }
        window.reset();
    }
}

TEST_F(PanelView, RemovedRowsOutliveTheirItemsOnlyAndLeaveNoWarnings) {
    // A removed row's ServerRow lives on while the list still holds an item
    // bound to it (through its fade, or while its window is hidden and the
    // list does not lay out), then goes; nothing may read it after.
    struct Case {
        const char* name;
        PanelSurface surface;
        Density density;
        bool hiddenWhileRowsGo;
    };
    const Case cases[] = {
        {"popover, compact", PanelSurface::popover, Density::compact, false},
        {"popover, cards", PanelSurface::popover, Density::cards, false},
        {"floating panel, compact", PanelSurface::floating, Density::compact, false},
        {"floating panel, cards", PanelSurface::floating, Density::cards, false},
        {"popover closed, compact", PanelSurface::popover, Density::compact, true},
        {"floating panel hidden, cards", PanelSurface::floating, Density::cards, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(c.surface);
        std::vector<Server> servers = sixServers();
        PanelState state = panelStateWith(servers);
        state.density = c.density;
        harness.model.setState(state);
        QSignalSpy warnings(&engine, &QQmlEngine::warnings);
        ASSERT_TRUE(show(harness));
        ServerListModel* rows = harness.model.list();
        std::vector<QPointer<ServerRow>> shown;
        for (int i = 0; i < rows->count(); ++i) shown.emplace_back(rows->rowAt(i));
        // The row that goes first has its detail open.
        harness.model.toggleRow(QString::fromStdString(servers[1].id));
        settle();
        ASSERT_TRUE(rows->rowAt(1)->expanded());
        if (c.hiddenWhileRowsGo) window->hide();
        // Passes come while the rows of the last one still fade and slide.
        for (std::vector<int> keep :
             {std::vector<int>{0, 2, 3, 4, 5}, {0, 4, 5}, {5, 0}, {0, 5, 3}, {3}, {}}) {
            std::vector<Server> next;
            for (int n : keep) next.push_back(servers[n]);
            state.servers = next;
            harness.model.setState(state);
            QTest::qWait(40);
        }
        ASSERT_EQ(rows->count(), 0);
        if (c.hiddenWhileRowsGo) {
            // Well past any fade, with the event loop running, then back in sight.
            QTest::qWait(2500);
            window->show();
        }
        // Every removed row goes once the list let go of its item.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(shown.begin(), shown.end(), [](auto& row) { return row.isNull(); }); },
            10000));
        settle();
        for (const QList<QVariant>& batch : warnings) {
            for (const QQmlError& error : batch.at(0).value<QList<QQmlError>>()) {
                ADD_FAILURE() << error.toString().toStdString();
            }
        }
        window.reset();
    }
}

TEST_F(PanelView, TheArrowKeysMoveBetweenRowsAndReturnPressesTheFocusedButton) {
    PanelHarness& harness = harnessFor(PanelSurface::floating);
    harness.model.setState(panelStateWith(sixServers()));
    ASSERT_TRUE(show(harness));
    auto rowItem = [&](int i) { return item(QString("row%1").arg(i))->property("item").value<QQuickItem*>(); };
    rowItem(0)->forceActiveFocus();
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1},
                                             {Qt::Key_Up, 0}, {Qt::Key_Up, 0}};
    for (const auto& [key, focused] : steps) {
        QTest::keyClick(window.get(), key);
        EXPECT_TRUE(rowItem(focused)->hasActiveFocus()) << "expected row " << focused;
    }
    // Return on a focused button is a press of it, not a toggle of its row.
    QQuickItem* stop = find(rowItem(0), "stopButton");
    ASSERT_TRUE(stop);
    stop->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_NE(harness.coordinator.phase().kind, KillCoordinator::Phase::Kind::idle);
    EXPECT_TRUE(harness.model.expandedID().empty());
}

TEST_F(PanelView, RecentlyStoppedOpensToOneLinePerServerWithItsAge) {
    PanelHarness& harness = harnessFor(PanelSurface::floating);
    PanelState state = panelStateWith(sixServers());
    std::vector<Server> gone = sixServers();
    gone.erase(gone.begin() + 3, gone.end());
    gone[0].provider.reset();  // named by its process
    gone[0].process.name = "<b>node</b>";
    for (int i = 0; i < 3; ++i) gone[i].lastSeen = Timestamp::fromSeconds(panelNow - 10 - 60 * i);
    state.recentlyGone = gone;
    harness.model.setState(state);
    ASSERT_TRUE(show(harness));
    EXPECT_EQ(item("goneToggle")->property("text").toString(), "Recently stopped (3)");
    EXPECT_FALSE(find(window->contentItem(), "goneLine0"));
    click(item("goneToggle"));
    settle();
    EXPECT_TRUE(harness.model.showGone());
    ASSERT_TRUE(item("goneLine2"));
    EXPECT_EQ(find(item("goneLine0"), "goneName")->property("text").toString(), rowtests::isolatedText("<b>node</b>"));
    EXPECT_EQ(find(item("goneLine0"), "goneName")->property("textFormat").toInt(), 0);
    EXPECT_EQ(find(item("goneLine1"), "goneName")->property("text").toString(), rowtests::isolatedText("Next.js"));
    EXPECT_EQ(find(item("goneLine0"), "goneAge")->property("text").toString(), "10s ago");
    EXPECT_EQ(find(item("goneLine2"), "goneAge")->property("text").toString(), "2m ago");
    // A scroll bar shows only while the lines scroll, where the ages leave
    // it its lane; one line fits and shows none over its age.
    QQuickItem* lines = item("goneLines");
    QQuickItem* bar = find(lines, "goneBar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->isVisible(), lines->property("interactive").toBool());
    state.recentlyGone = {gone[0]};
    harness.model.setState(state);
    settle();
    EXPECT_FALSE(lines->property("interactive").toBool());
    EXPECT_FALSE(bar->isVisible());
}

// Twenty stopped servers opened in a floating panel of ordinary size: the
// live list keeps room for its rows and the section scrolls in the rest,
// its lines newest first, top to bottom, also after their ages tick.
TEST_F(PanelView, RecentlyStoppedLeavesTheListItsRoomAndListsTheNewestFirst) {
    struct Case {
        const char* name;
        bool cards;
        int height;
    };
    const Case cases[] = {{"compact", false, 440}, {"cards", true, 440}, {"compact, the smallest panel", false, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(PanelSurface::floating);
        PanelState state = panelStateWith(sixServers());
        state.density = c.cards ? Density::cards : Density::compact;
        std::vector<Server> gone;
        for (int i = 0; i < 20; ++i) {
            Server server = testing::makeServer(std::uint16_t(9000 + (i * 7) % 20), 5000 + i);
            // Newest first, as the model hands them over; ids in no order of their own.
            server.id = std::to_string((i * 13) % 20 + 10) + "ffffffffffffff";
            server.lastSeen = Timestamp::fromSeconds(panelNow - 5 - 7 * i);
            gone.push_back(server);
        }
        state.recentlyGone = gone;
        harness.model.setState(state);
        ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                         {"fixedHeight", c.height}}));
        settle();
        QQuickItem* list = item("serverList");
        const double listBefore = list->height();
        click(item("goneToggle"));
        settle();
        ASSERT_TRUE(harness.model.showGone());

        // The list keeps more than half its room and, in a panel of ordinary
        // size, at least its first row whole.
        EXPECT_GE(list->height(), 0.55 * listBefore) << "list squeezed from " << listBefore << " to " << list->height();
        QQuickItem* firstRow = find(list, "row0");
        ASSERT_TRUE(firstRow);
        if (c.height >= 400) EXPECT_GE(list->height(), firstRow->height() + 12);

        // Every part stays inside the panel, none over another.
        QQuickItem* section = item("goneSection");
        QQuickItem* footer = item("footer");
        auto top = [](QQuickItem* i) { return i->mapToScene(QPointF(0, 0)).y(); };
        auto bottom = [](QQuickItem* i) { return i->mapToScene(QPointF(0, i->height())).y(); };
        EXPECT_LE(bottom(list), top(section) + 0.5);
        EXPECT_LE(bottom(section), top(footer) + 0.5);
        EXPECT_LE(bottom(footer), c.height + 0.5);

        // The lines, newest first, top to bottom; the older ones are
        // reached by scrolling.
        QQuickItem* lines = item("goneLines");
        ASSERT_TRUE(lines);
        EXPECT_GT(lines->property("contentHeight").toDouble(), lines->height()) << "twenty lines do not all fit";
        if (c.height >= 400) EXPECT_GE(lines->height(), 0.3 * (list->height() + lines->height())) << "a share of the room";
        EXPECT_GT(lines->height(), 15) << "at least a line shows";
        auto checkShownLines = [&] {
            int shown = 0;
            double lastY = -1e9;
            for (int i = 0; i < 20; ++i) {
                QQuickItem* line = find(lines, QString("goneLine%1").arg(i));
                if (!line) continue;
                ++shown;
                EXPECT_EQ(find(line, "gonePort")->property("text").toString(), QString::number(gone[i].endpoint.port));
                EXPECT_EQ(find(line, "goneAge")->property("text").toString(),
                          QString::fromStdString(relativeAgeText(gone[i].lastSeen, Timestamp::fromSeconds(panelNow))));
                const double y = line->mapToItem(lines, QPointF(0, 0)).y();
                EXPECT_GT(y, lastY) << "line " << i << " below the one before";
                // The scroll bar has a lane of its own: it covers no age.
                QQuickItem* age = find(line, "goneAge");
                QQuickItem* bar = find(lines, "goneBar");
                ASSERT_TRUE(bar);
                const double ageRight = age->mapToItem(lines, QPointF(age->width(), 0)).x();
                if (bar->isVisible()) EXPECT_LE(ageRight, bar->x()) << "line " << i;
                lastY = y;
            }
            EXPECT_GT(shown, 0);
        };
        checkShownLines();
        harness.model.refreshAges();  // the ages tick: the lines stay in their order
        settle();
        checkShownLines();
        // A server stops while the section is open: it comes first.
        Server latest = testing::makeServer(9999, 6000);
        latest.id = "00ffffffffffffff";
        latest.lastSeen = Timestamp::fromSeconds(panelNow - 1);
        gone.insert(gone.begin(), latest);
        gone.pop_back();
        state.recentlyGone = gone;
        harness.model.setState(state);
        settle();
        checkShownLines();
        EXPECT_EQ(find(find(lines, "goneLine0"), "gonePort")->property("text").toString(), "9999");
        QMetaObject::invokeMethod(lines, "positionViewAtEnd");
        settle();
        EXPECT_TRUE(find(lines, "goneLine19")) << "the oldest is reached by scrolling";
        checkShownLines();
        // Lines scrolled by the wheel stay where the user left them while
        // their ages tick and the scans bring the same servers.
        QMetaObject::invokeMethod(lines, "positionViewAtBeginning");
        settle();
        {
            const QPointF at = lines->mapToScene(QPointF(lines->width() / 2, lines->height() / 2));
            QWheelEvent wheel(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window.get(), &wheel);
            QTest::qWait(600);
        }
        const double scrolled = lines->property("contentY").toDouble();
        EXPECT_GT(scrolled, 0) << "the wheel scrolled nothing";
        for (int tick = 0; tick < 3; ++tick) {
            harness.model.refreshAges();
            harness.model.setState(state);
            settle();
        }
        EXPECT_DOUBLE_EQ(lines->property("contentY").toDouble(), scrolled) << "thrown back to the top";
        checkShownLines();
        // A server stops and the oldest line expires while the user reads
        // the lines further down: the lines in sight stay where they are.
        auto sceneYOfPort = [&](const QString& port) -> std::optional<double> {
            for (QQuickItem* line : lines->property("contentItem").value<QQuickItem*>()->childItems()) {
                if (!line->objectName().startsWith("goneLine") || !line->isVisible()) continue;
                if (find(line, "gonePort")->property("text").toString() == port) return line->mapToScene(QPointF(0, 0)).y();
            }
            return std::nullopt;
        };
        const QString watched = QString::number(gone[2].endpoint.port);
        const std::optional<double> watchedAt = sceneYOfPort(watched);
        ASSERT_TRUE(watchedAt) << "the third line is in sight after one wheel step";
        Server newer = testing::makeServer(9998, 6001);
        newer.id = "01ffffffffffffff";
        newer.lastSeen = Timestamp::fromSeconds(panelNow);
        gone.insert(gone.begin(), newer);
        gone.pop_back();
        state.recentlyGone = gone;
        harness.model.setState(state);
        settle();
        const std::optional<double> watchedNow = sceneYOfPort(watched);
        ASSERT_TRUE(watchedNow) << "the line the user looked at left the view";
        EXPECT_NEAR(*watchedNow, *watchedAt, 0.5) << "the lines in sight jumped when a server stopped";
        checkShownLines();
        QMetaObject::invokeMethod(lines, "positionViewAtBeginning");
        settle();
        EXPECT_EQ(find(find(lines, "goneLine0"), "gonePort")->property("text").toString(), "9998")
            << "the newest comes first";
        window.reset();
    }
}

// The recently stopped lines' scroll bar is dragged as a user would: the
// lines follow the handle, stop at either end, and a press beside the
// handle brings it there.
TEST_F(PanelView, DraggingTheRecentlyStoppedBarScrollsTheLines) {
    PanelHarness& harness = harnessFor(PanelSurface::floating);
    PanelState state = panelStateWith(sixServers());
    state.recentlyGone = recentlyStopped(20);
    harness.model.setState(state);
    harness.model.setShowGone(true);
    ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)}, {"fixedHeight", 440}}));
    settle();
    QQuickItem* lines = item("goneLines");
    QQuickItem* bar = find(lines, "goneBar");
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->isVisible()) << "twenty lines scroll in a panel of ordinary size";
    QQuickItem* handle = find(bar, "handle");
    ASSERT_TRUE(handle);
    auto contentY = [&] { return lines->property("contentY").toDouble(); };
    const double top = contentY();
    const double scrollable = lines->property("contentHeight").toDouble() - lines->height();
    ASSERT_GT(scrollable, 0);
    // The bar keeps its lane at the right edge of the lines, the handle's
    // length their share in sight.
    EXPECT_DOUBLE_EQ(bar->x() + bar->width(), lines->width());
    EXPECT_NEAR(handle->height(), bar->height() * lines->height() / lines->property("contentHeight").toDouble(), 0.5);

    auto scenePoint = [&](QQuickItem* in, double y) {
        return in->mapToScene(QPointF(in->width() / 2, y)).toPoint();
    };
    // Held at its middle and moved down by a quarter of the bar: the lines
    // move by a quarter of their whole height.
    const QPoint grab = scenePoint(handle, handle->height() / 2);
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, grab);
    const int quarter = int(bar->height() / 4);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window.get(), grab + QPoint(0, quarter * step / 4));
    settle();
    EXPECT_NEAR(contentY() - top, quarter / bar->height() * lines->property("contentHeight").toDouble(), 2.0);
    EXPECT_NEAR(handle->mapToScene(QPointF(0, handle->height() / 2)).y(), grab.y() + quarter, 1.5) << "the handle follows the pointer";
    // On past the end: the lines stop at their last, which is in sight.
    QTest::mouseMove(window.get(), grab + QPoint(0, int(bar->height()) * 2));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, int(bar->height()) * 2));
    settle();
    EXPECT_NEAR(contentY() - top, scrollable, 0.5);
    EXPECT_TRUE(find(lines, "goneLine19")) << "the oldest is reached by dragging";
    EXPECT_NEAR(handle->y() + handle->height(), bar->height(), 0.5);
    // A press at the top of the bar, beside the handle, brings the handle
    // there: the lines are back at their start.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, scenePoint(bar, 1));
    settle();
    EXPECT_NEAR(contentY(), top, 0.5);
    EXPECT_NEAR(handle->y(), 0, 0.5);
    window.reset();
}

TEST_F(PanelView, EscapeClosesTheStopCardFirstThenTheFloatingPanel) {
    PanelHarness& harness = harnessFor(PanelSurface::floating);
    const Server server = testing::makeServer(3000, 4242);
    harness.model.setState(panelStateWith({server}));
    QSignalSpy closes(&harness.model, &PanelContentModel::closeRequested);
    ASSERT_TRUE(show(harness));
    EXPECT_TRUE(shows("closeButton"));
    EXPECT_TRUE(shows("ghostButton"));

    harness.reachConfirming(server);
    settle();
    ASSERT_TRUE(shows("killCard"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(harness.coordinator.phase().kind, KillCoordinator::Phase::Kind::idle);
    EXPECT_EQ(closes.count(), 0);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(closes.count(), 1);

    // Return answers the confirmation: the stop goes out, and no row toggles.
    harness.reachConfirming(server);
    settle();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_EQ(harness.companion->kills.size(), 1u);
    EXPECT_FALSE(harness.companion->kills[0].force);
    EXPECT_TRUE(harness.model.expandedID().empty());
    // While the stop runs, Escape still belongs to the card: the panel stays.
    EXPECT_EQ(harness.coordinator.phase().kind, KillCoordinator::Phase::Kind::working);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(PanelView, AStopCardShowsOnlyOnTheSurfaceThatStartedItAndItsButtonsAnswerTheCoordinator) {
    PanelHarness& popover = harnessFor(PanelSurface::popover);
    const Server server = testing::makeServer(3000, 4242);
    popover.model.setState(panelStateWith({server}));
    // The floating panel's overlay over the same coordinator.
    KillOverlayModel floatingOverlay(&popover.coordinator, PanelSurface::floating);
    KillOverlayModel popoverOverlay(&popover.coordinator, PanelSurface::popover);
    EXPECT_FALSE(floatingOverlay.shown());

    ASSERT_TRUE(show(popover));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->property("escapes").toInt(), 1);  // no card: the popover's host closes it

    popover.reachConfirming(server);
    ASSERT_TRUE(cardAtRest());
    EXPECT_TRUE(shows("killCard"));
    EXPECT_FALSE(floatingOverlay.shown());
    EXPECT_EQ(textOf("killTitle"), rowtests::isolatedText("Stop node?"));
    // The header's and the Stop button's symbols name symbols the font has.
    EXPECT_FALSE(Glyphs::text(popoverOverlay.glyph().toStdString()).isEmpty()) << popoverOverlay.glyph().toStdString();
    const QString stopGlyph = popoverOverlay.buttons().value(0).toMap().value("glyph").toString();
    EXPECT_FALSE(Glyphs::text(stopGlyph.toStdString()).isEmpty()) << stopGlyph.toStdString();
    click(item("killButton0"));  // Stop
    ASSERT_EQ(popover.companion->kills.size(), 1u);

    CompanionKillResult stubborn;
    stubborn.outcome = CompanionKillResult::Outcome::stillRunning;
    stubborn.message = "It is still running.";
    popover.companion->answerKill(CompanionKillAnswer(stubborn));
    ASSERT_TRUE(cardAtRest());  // the card grows for its new phase, and the window with it
    EXPECT_EQ(textOf("killTitle"), rowtests::isolatedText("node ignored the request"));
    click(item("killButton0"));  // Force Stop
    ASSERT_EQ(popover.companion->kills.size(), 2u);
    EXPECT_TRUE(popover.companion->kills[1].force);
}

// The scene rectangle of an item.
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

TEST_F(PanelView, TheStopCardLeavesTheRowItAsksAboutAndEveryOtherRowInSight) {
    struct Case {
        const char* name;
        PanelSurface surface;
        int fixedHeight;  // 0: as tall as the content, as the popover is
        int servers;
    };
    const Case cases[] = {
        {"popover, four rows", PanelSurface::popover, 0, 4},
        {"popover, a list past its limit", PanelSurface::popover, 0, 12},
        {"floating panel full of rows", PanelSurface::floating, 440, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness& harness = harnessFor(c.surface);
        std::vector<Server> servers;
        for (int i = 0; i < c.servers; ++i) {
            Server server = testing::makeServer(std::uint16_t(3000 + i), 5000 + i);
            server.id = "server" + std::to_string(i);
            servers.push_back(server);
        }
        harness.model.setState(panelStateWith(servers));
        QQuickWindow* shown = load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                                   {"fixedHeight", c.fixedHeight}});
        ASSERT_TRUE(shown);
        settle();
        harness.reachConfirming(servers.back());  // the last row
        QQuickItem* overlay = item("killOverlay");
        QQmlListReference transforms(overlay, "transform");
        ASSERT_EQ(transforms.count(), 1);
        ASSERT_TRUE(cardAtRest());
        const QRectF card = sceneRect(item("killCard"));
        EXPECT_LE(card.bottom(), window->height());
        QQuickItem* list = item("serverList");
        const QRectF listArea = sceneRect(list);
        QQuickItem* target = nullptr;
        for (int i = 0; i < c.servers; ++i) {
            QQuickItem* row = find(window->contentItem(), QString("row%1").arg(i));
            if (!row || !row->isVisible()) continue;
            const QRectF area = sceneRect(row).intersected(listArea);  // the part the list shows
            if (area.isEmpty()) continue;
            EXPECT_FALSE(area.intersects(card)) << "row " << i << " lies under the card";
            if (i == c.servers - 1) target = row;
        }
        ASSERT_TRUE(target) << "the row the card asks about is not in sight";
        EXPECT_TRUE(listArea.contains(sceneRect(target)));
        window.reset();
    }
}

TEST_F(PanelView, TheStopCardLeavesAsItCameAndFollowsEachPhase) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        PanelHarness& harness = harnessFor(PanelSurface::floating);
        const Server server = testing::makeServer(3000, 4242);
        harness.model.setState(panelStateWith({server}));
        QQuickWindow* shown = load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)},
                                                   {"fixedHeight", 440}});
        ASSERT_TRUE(shown);
        ThemeEnvironment::forWindow(window.get())->setReduceMotion(reduced);
        harness.reachConfirming(server);
        QQuickItem* overlay = item("killOverlay");
        QQuickItem* card = item("killCard");
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return overlay->opacity() == 1; }, 5000));
        QQmlListReference transforms(overlay, "transform");
        ASSERT_EQ(transforms.count(), 1);
        QObject* move = transforms.at(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return move->property("y").toDouble() == 0; }, 5000));

        // Confirming to working: the card's height goes to the new phase's.
        const double confirming = card->height();
        QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_EQ(harness.coordinator.phase().kind, KillCoordinator::Phase::Kind::working);
        settle();
        const double working = card->implicitHeight();
        ASSERT_LT(working, confirming);
        if (reduced) {
            EXPECT_EQ(card->height(), working);
        } else {
            EXPECT_GT(card->height(), working);  // on its way
            EXPECT_TRUE(QTest::qWaitFor([&] { return card->height() == working; }, 5000));
        }

        // Dismissed, it keeps its last words while it fades, and moves down unless reduced.
        CompanionKillResult failed;
        failed.outcome = CompanionKillResult::Outcome::failed;
        failed.message = "It could not be stopped.";
        harness.companion->answerKill(CompanionKillAnswer(failed));
        settle();
        const QString title = item("killTitle")->property("text").toString();
        ASSERT_FALSE(title.isEmpty());
        harness.coordinator.dismiss();
        settle();
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(item("killTitle")->property("text").toString(), title);
        double lowest = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            lowest = std::max(lowest, move->property("y").toDouble());
            return !overlay->isVisible();
        }, 5000));
        EXPECT_EQ(lowest > 0, !reduced);
        // Gone, it needs no room.
        settle();
        EXPECT_EQ(item("cardRoom")->height(), 0);
        window.reset();
    }
}

// The burst of a stopped server flies inside its card: at no moment of the
// burst is a spore drawn outside the card, and once the card has its height
// every spore's whole path lies in it (nothing is lost to the card's edge).
TEST_F(PanelView, TheSporeBurstOfAStoppedServerStaysInsideItsCard) {
    PanelHarness& harness = harnessFor(PanelSurface::floating);
    const Server server = testing::makeServer(3000, 4242);
    harness.model.setState(panelStateWith({server}));
    ASSERT_TRUE(load(panelHostView, {{"content", QVariant::fromValue<QObject*>(&harness.model)}, {"fixedHeight", 440}}));
    settle();
    harness.reachConfirming(server);
    harness.coordinator.confirm(false);
    CompanionKillResult stopped;
    stopped.outcome = CompanionKillResult::Outcome::terminated;
    stopped.message = "Stopped.";
    harness.companion->answerKill(CompanionKillAnswer(stopped));
    QQuickItem* card = item("killCard");
    QQuickItem* burst = item("sporeBurst");
    ASSERT_TRUE(card && burst);
    ASSERT_TRUE(burst->property("item").value<QQuickItem*>()) << "no burst in the floating panel";
    std::vector<QQuickItem*> spores;
    for (int i = 0; i < 9; ++i) {
        QQuickItem* spore = find(burst, QString("spore%1").arg(i));
        ASSERT_TRUE(spore) << i;
        spores.push_back(spore);
    }
    const double glow = 3;  // each spore's glow reaches this far past it
    QElapsedTimer clock;
    clock.start();
    int framesWhole = 0;
    const double startX = spores[0]->mapToScene(QPointF(0, 0)).x();
    double travelled = 0;
    while (clock.elapsed() < 1200) {
        settle();
        const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const bool cardSettled = card->height() == card->implicitHeight();
        framesWhole += cardSettled;
        for (int i = 0; i < 9; ++i) {
            if (spores[i]->opacity() <= 0) continue;
            const QRectF drawn = spores[i]->mapRectToScene(QRectF(0, 0, spores[i]->width(), spores[i]->height()))
                                     .adjusted(-glow, -glow, glow, glow);
            EXPECT_TRUE(cardArea.contains(shownPart(spores[i]))) << "spore " << i << " drawn outside the card at "
                                                                   << clock.elapsed() << " ms";
            if (cardSettled) EXPECT_TRUE(cardArea.contains(drawn)) << "spore " << i << " cut by the card's edge";
        }
        travelled = std::max(travelled, std::abs(spores[0]->mapToScene(QPointF(0, 0)).x() - startX));
        QTest::qWait(16);
    }
    EXPECT_GT(framesWhole, 5);
    EXPECT_GT(travelled, 30) << "the burst did not fly";
}

}  // namespace
}  // namespace lanternfig
