// The floating panel's rows as a user who keeps it open all day sees them,
// on an X server (Xvfb) and, when LANTERNFIG_TEST_WM names one, under a
// window manager: the application's model and panels with a real settings
// file, servers starting and stopping, and settings.json edited by hand.
// Every frame drawn while the rows move is checked: no row is ever drawn
// over another, and each pass ends with each row under the one before.
// Pictures taken every 50 ms of each change, side by side, go to
// build/artifacts/floating-rows-*.png.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Floating/FloatingPanelController.h"
#include "Floating/QtFloatingWindow.h"
#include "Floating/QtScreens.h"
#include "Floating/TestWindowManager.h"
#include "Panel/PanelContentModel.h"
#include "Rows/RowFixtures.h"
#include "Rows/ServerRow.h"
#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"
#include "Startup/AppPanelsRig.h"
#include "Support/FileReading.h"
#include "testing/QuickItems.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

// A web server a developer runs, named by its port.
Server webServer(std::uint16_t port, std::string process = "node") {
    Server server = rowtests::makeServer(port, process, testing::makeProvider("Vite"),
                                         "http://localhost:" + std::to_string(port));
    server.process.pid = 20000 + port;
    server.id = "server" + std::to_string(port);
    server.pageTitle = "Page on " + std::to_string(port);
    return server;
}

std::vector<Server> serversOn(std::initializer_list<std::uint16_t> ports) {
    std::vector<Server> servers;
    for (std::uint16_t port : ports) servers.push_back(webServer(port, port % 2 ? "python3" : "node"));
    return servers;
}

// Where each row of the list is drawn, frame after frame: the rows that
// show at all (a fading row too, not one faded out), cut by the list's edge.
class RowFrames : public QObject {
public:
    RowFrames(QQuickWindow& window, QQuickItem& list) : window_(window), list_(list) {
        connect(&window, &QQuickWindow::afterAnimating, this, &RowFrames::look, Qt::DirectConnection);
    }

    int frames = 0;
    std::vector<std::string> overlaps;
    std::string step;

private:
    void look() {
        ++frames;
        QQuickItem* content = list_.property("contentItem").value<QQuickItem*>();
        const QRectF listArea = list_.mapRectToScene(QRectF(0, 0, list_.width(), list_.height()));
        std::vector<std::pair<QRectF, QString>> drawn;
        for (QQuickItem* child : content->childItems()) {
            auto* row = child->property("row").value<ServerRow*>();
            if (!row || !child->isVisible() || child->opacity() < 0.02) continue;
            const QRectF area = child->mapRectToScene(QRectF(0, 0, child->width(), child->height())) & listArea;
            if (area.height() > 0.5) drawn.emplace_back(area, row->port());
        }
        for (std::size_t a = 0; a < drawn.size(); ++a) {
            for (std::size_t b = a + 1; b < drawn.size(); ++b) {
                const QRectF both = drawn[a].first & drawn[b].first;
                if (both.height() <= 0.5) continue;
                overlaps.push_back(step + ": rows " + drawn[a].second.toStdString() + " and " +
                                   drawn[b].second.toStdString() + " share " + std::to_string(both.height()) +
                                   " px at frame " + std::to_string(frames));
            }
        }
    }

    QQuickWindow& window_;
    QQuickItem& list_;
};

class FloatingRowsScreenshot : public ::testing::Test, protected testing::AppPanelsRig {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the panels need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        if (const std::string missing = wm.start(); !missing.empty()) GTEST_SKIP() << missing;
        settingsPath = folder.path() / "settings.json";
        auto settings = std::make_unique<SettingsStore>(std::make_unique<SettingsFile>(settingsPath));
        settings->setDensity(Density::cards);
        settings->updateListOptions([](ListOptions&) {});  // written whole, for the hand edits below
        makeApp(std::move(settings));
    }
    void TearDown() override {
        closeApp();
        wm.stop();
    }

    // A pass of the poll loop that finds `servers` listening.
    void scanFinds(std::vector<Server> servers) {
        scanner.push(std::move(servers));
        model->refresh();
    }
    // The user edits settings.json in an editor and saves it: the file
    // changes once, with every edit in it.
    void editSettings(const std::function<void(Json&)>& edit) {
        Json document = Json::parse(readFileOrThrow(settingsPath, ReadLimit::settings));
        edit(document);
        const std::filesystem::path saved = settingsPath.string() + ".edit";
        std::ofstream(saved) << document.dump(2);
        std::filesystem::rename(saved, settingsPath);
    }

    QQuickWindow* panel() const { return static_cast<QtFloatingWindow*>(hosts->floating().window())->quickWindow(); }

    testing::TestWindowManager wm;
    testing::TemporaryFolder folder;
    std::filesystem::path settingsPath;
};

TEST_F(FloatingRowsScreenshot, NoRowIsEverDrawnOverAnotherWhileServersComeAndGoAndTheSettingsChange) {
    scanFinds(serversOn({3000, 3001, 4000, 5173, 8000, 8080}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floatingContent().serverCount() == 6; }, 10000));
    // As tall as the screen allows, so most rows are in sight.
    const Rect screen = *QtScreens().mainScreen();
    model->settings().updateFloating([&](FloatingPanelState& state) {
        state.frame = Rect{screen.minX() + 100, screen.minY() + 8, 470, screen.size.height - 16};
    });
    hosts->floating().open();
    QQuickWindow* window = panel();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    QTest::qWait(500);
    QQuickItem* list = testing::findItem(window->contentItem(), "serverList");
    ASSERT_TRUE(list);
    RowFrames frames(*window, *list);
    ServerListModel* rows = hosts->floatingContent().list();

    struct Step {
        const char* name;
        std::function<void()> change;
        int rowsAfter;
    };
    const Step steps[] = {
        {"a-server-starts-at-the-top", [&] { scanFinds(serversOn({2000, 3000, 3001, 4000, 5173, 8000, 8080})); }, 7},
        {"a-server-in-the-middle-stops", [&] { scanFinds(serversOn({2000, 3000, 3001, 5173, 8000, 8080})); }, 6},
        {"one-stops-and-another-starts", [&] { scanFinds(serversOn({2000, 3001, 4200, 5173, 8000, 8080})); }, 6},
        {"compact-and-a-port-hidden-in-one-save",
         [&] {
             editSettings([](Json& settings) {
                 settings["density"] = "compact";
                 settings["listOptions"]["hiddenPorts"] = {3001};
             });
         },
         5},
        {"cards-and-the-port-shown-again-in-one-save",
         [&] {
             editSettings([](Json& settings) {
                 settings["density"] = "cards";
                 settings["listOptions"]["hiddenPorts"] = Json::array();
             });
         },
         6},
        {"sorted-by-process-name", [&] { editSettings([](Json& settings) { settings["listOptions"]["sort"] = "process"; }); },
         6},
        {"three-stop-at-once", [&] { scanFinds(serversOn({2000, 5173, 8080})); }, 3},
        {"three-start-at-once", [&] { scanFinds(serversOn({2000, 3000, 3001, 5173, 6000, 8080})); }, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        frames.step = step.name;
        const int framesBefore = frames.frames;
        // A picture every 50 ms while the change plays.
        std::vector<QImage> pictures;
        QTimer camera;
        camera.setInterval(50);
        QObject::connect(&camera, &QTimer::timeout, [&] { pictures.push_back(window->grabWindow()); });
        camera.start();
        step.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows->count() == step.rowsAfter; }, 10000));
        QTest::qWait(1400);  // every row's motion has ended
        camera.stop();
        EXPECT_GT(frames.frames - framesBefore, 10) << "the rows were not drawn while they moved";

        // Each row in its own place, under the one before.
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        const double spacing = list->property("spacing").toDouble();
        std::vector<QQuickItem*> placed(rows->count());
        for (QQuickItem* child : content->childItems()) {
            auto* row = child->property("row").value<ServerRow*>();
            for (int i = 0; i < rows->count(); ++i) {
                if (row && row == rows->rowAt(i) && child->isVisible() && child->opacity() > 0.99) placed[i] = child;
            }
        }
        for (int i = 0; i < rows->count(); ++i) {
            // Rows below the panel's bottom need no item yet.
            if (!placed[i] && i > 0 && placed[i - 1] &&
                placed[i - 1]->y() + placed[i - 1]->height() - list->property("contentY").toDouble() >= list->height()) {
                break;
            }
            ASSERT_TRUE(placed[i]) << "row " << i << " is not shown";
            if (i > 0) {
                EXPECT_NEAR(placed[i]->y(), placed[i - 1]->y() + placed[i - 1]->height() + spacing, 0.5) << "row " << i;
            }
        }

        // The pictures side by side, at half size, for a person to look at.
        const int columns = 6;
        const QSize cell = window->size() / 2;
        QImage sheet(cell.width() * columns, cell.height() * int((pictures.size() + columns - 1) / columns),
                     QImage::Format_ARGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            painter.drawImage(QRect(QPoint(int(i % columns) * cell.width(), int(i / columns) * cell.height()), cell),
                              pictures[i]);
        }
        painter.end();
        EXPECT_TRUE(sheet.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/floating-rows-%1%2.png")
                                   .arg(step.name, testing::TestWindowManager::suffix())));
    }
    for (const std::string& overlap : frames.overlaps) ADD_FAILURE() << overlap;
}

// The server whose row is the first the user sees at the top of the list,
// whole or in part.
QString rowAtTheTop(QQuickItem& list) {
    QQuickItem* content = list.property("contentItem").value<QQuickItem*>();
    const double top = list.property("contentY").toDouble() + list.property("topMargin").toDouble();
    QQuickItem* first = nullptr;
    for (QQuickItem* child : content->childItems()) {
        auto* row = child->property("row").value<ServerRow*>();
        if (!row || !child->isVisible() || child->y() + child->height() <= top + 0.5) continue;
        if (!first || child->y() < first->y()) first = child;
    }
    return first ? first->property("row").value<ServerRow*>()->port() : QString();
}

// A switch between compact rows and cards shows the list anew: it stays
// where the user had it, the row at the top still at the top, rather than
// jumping to the end of the list.
TEST_F(FloatingRowsScreenshot, ADensitySwitchKeepsTheRowAtTheTopInPlace) {
    std::vector<Server> many;
    for (std::uint16_t port = 3000; port < 3016; ++port) many.push_back(webServer(port));
    scanFinds(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floatingContent().serverCount() == 16; }, 10000));
    hosts->floating().open();
    QQuickWindow* window = panel();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    QQuickItem* list = testing::findItem(window->contentItem(), "serverList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowAtTheTop(*list) == "3000"; }, 5000));

    struct Step {
        const char* name;
        // Scrolled this far before the switch; a row that starts there stays on top.
        double scrolled;
        Density density;
    };
    const Step steps[] = {
        {"compact-from-the-top", 0, Density::compact},
        {"cards-from-the-top", 0, Density::cards},
        {"compact-from-the-middle", 500, Density::compact},
        {"cards-from-the-middle", 300, Density::cards},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const double top = -list->property("topMargin").toDouble();
        list->setProperty("contentY", top + step.scrolled);
        QString before;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(before = rowAtTheTop(*list)).isEmpty(); }, 5000));
        model->settings().setDensity(step.density);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floatingContent().cards() == (step.density == Density::cards); },
                                    5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rowAtTheTop(*list) == before; }, 5000))
            << "the row of :" << before.toStdString() << " was at the top; now :" << rowAtTheTop(*list).toStdString()
            << " is, at " << list->property("contentY").toDouble();
        QTest::qWait(300);  // and it stays there once the rows are laid out
        EXPECT_EQ(rowAtTheTop(*list), before);
        EXPECT_TRUE(window->grabWindow().save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/floating-density-%1%2.png")
                                                  .arg(step.name, testing::TestWindowManager::suffix())));
    }
}

}  // namespace
}  // namespace lanternfig
