/*
 * Opens the real settings window for a test and gives it the means to find items, switch tabs,
 * take pictures and check the texts on a page. A test first sets the notifier and the phone
 * sources if it needs others, then calls open(), which writes the settings file, builds the store
 * over it, ties the theme to the store and shows the window through the coordinator. The other
 * helpers work on that window and need it to be loaded. A separate function supplies settings with
 * very long values to strain the layout.
 */
#pragma once

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Notifications/RecordingNotifier.h"
#include "ProgramTheme.h"
#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"
#include "SettingsWindow/SettingsWindowCoordinator.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "testing/QuickItems.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::settingswindowtests {

// The real settings window through its coordinator, over a settings store
// on a file in a temporary folder.
class SettingsWindowFixture : public ::testing::Test {
protected:
    // The coordinator goes first, because the models it makes hold a reference to the store. Doing
    // it here also closes the window while the other members still exist; phoneSources is declared
    // after the coordinator and would otherwise be destroyed before it.
    void TearDown() override {
        coordinator.reset();
        store.reset();
    }

    // The default is an empty JSON object, a file that sets nothing. The file is complete before
    // the store is built over it.
    void open(const std::string& settingsJson = "{}") {
        const auto file = temp.path() / "config" / "settings.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << settingsJson;
        store = std::make_unique<SettingsStore>(std::make_unique<SettingsFile>(file),
                                                LoginTarget{temp.path() / "config", "/opt/lanternfig/lanternfig-app"});
        // The connection below reports later changes only, so the id already stored is handed over
        // once by hand.
        theme.setThemeId(QString::fromStdString(store->themeID()));
        QObject::connect(store.get(), &SettingsStore::themeIDChanged, &theme,
                         [this] { theme.setThemeId(QString::fromStdString(store->themeID())); });
        // The factory reads notifier and phoneSources when it is called and not when it is made,
        // which is why both must be set before open().
        coordinator = std::make_unique<SettingsWindowCoordinator>(engine, &theme, [this] {
            return std::make_unique<SettingsWindowModel>(*store, notifier, phoneSources);
        });
        coordinator->show();
        // A failure leaves only open(), not the test that called it, so a test may still go on
        // with a null window.
        ASSERT_TRUE(coordinator->window()) << "the settings window did not load";
        settle();
    }

    QQuickWindow* window() const { return coordinator->window(); }

    void settle() {
        // Handling one event can post others, so a single round may leave work behind. Grabbing
        // the window then makes it lay out and draw even if nothing else asks it to, and the last
        // round handles what that caused.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        if (window()) window()->grabWindow();
        QCoreApplication::processEvents();
    }

    // A missing item is recorded as a failure but still returned as null, so a caller must check
    // it before use.
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = testing::findItem(window()->contentItem(), name);
        EXPECT_TRUE(found) << "no item " << name.toStdString();
        return found;
    }
    // Found through the header too (the tab bar lives there).
    QQuickItem* anywhere(const QString& name) const {
        QQuickItem* root = window()->contentItem();
        while (root->parentItem()) root = root->parentItem();
        QQuickItem* found = testing::findItem(root, name);
        EXPECT_TRUE(found) << "no item " << name.toStdString();
        return found;
    }

    void selectTab(const QString& tag) {
        QObject* bar = anywhere("tabBar");
        const QVariantList tabs = coordinator->model()->tabs();
        // Looks the tag up in the model's tab list and moves the tab bar itself, so the view's own
        // binding does the switching. An unknown tag leaves the current tab.
        for (int i = 0; i < tabs.size(); ++i) {
            if (tabs[i].toMap().value("tag").toString() == tag) bar->setProperty("currentIndex", i);
        }
        settle();
    }

    // Lets the window draw, then writes it to build/artifacts/NAME.png
    // (NAME@RATIOx.png at a desktop scale other than 1); the image.
    QImage shoot(const QString& name) {
        // Real time has to pass here, since animations do not finish by handling events alone.
        QTest::qWait(150);
        settle();
        const QImage image = window()->grabWindow();
        EXPECT_FALSE(image.isNull());
        const double ratio = window()->effectiveDevicePixelRatio();
        const QString suffix = ratio == 1 ? QString() : QStringLiteral("@%1x").arg(ratio);
        const QString file = QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name + suffix + ".png";
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        return image;
    }

    // Every text item a page shows, with what it found wrong.
    std::vector<std::string> faultsOfTexts(QQuickItem* page) {
        std::vector<std::string> faults;
        const QRectF viewport(0, 0, window()->width(), window()->height());
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // Leaves before the children are visited, so everything below a hidden or fully
            // transparent item is skipped as well.
            if (!item->isVisible() || item->opacity() == 0) return;
            // An empty text (a switch's own label) shows nothing to misread.
            if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
                const std::string text = item->property("text").toString().toStdString();
                if (item->property("textFormat").toInt() != Qt::PlainText) faults.push_back("not plain: " + text);
                if (item->property("truncated").toBool()) faults.push_back("cut short: " + text);
                // Half a pixel is allowed here and at the window's edges, so that rounding in the
                // layout is not reported.
                if (item->property("contentWidth").toDouble() > item->width() + 0.5) {
                    faults.push_back("wider than its box: " + text);
                }
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                // Only the left and right edges count; a text above or below the window is not
                // reported.
                if (box.left() < -0.5 || box.right() > viewport.right() + 0.5) {
                    faults.push_back("outside the window: " + text);
                }
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(page);
        return faults;
    }

    // Counts exact matches, and unlike faultsOfTexts() it includes items that are hidden.
    int countTexts(QQuickItem* page, const QString& text) {
        int count = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && item->property("text").toString() == text) ++count;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(page);
        return count;
    }

    testing::TemporaryFolder temp;
    QQmlEngine engine;
    ProgramTheme theme;
    // Set before open() to ask another notifier.
    std::shared_ptr<Notifying> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsWindowCoordinator> coordinator;
    // Set before open() to show the Phone tab.
    PhoneTabModel::Sources phoneSources;
};

// 30 hidden ports and process names longer than any line: the longest
// values the General tab shows. One name looks like markup and must show
// as typed.
inline std::string crowdedSettings() {
    std::string ports;
    // The last port is 60000 + 29 * 17 = 60493, still within the 16 bits of a port number, and all
    // 30 differ, so each gets its own row.
    for (int i = 0; i < 30; ++i) ports += (i ? "," : "") + std::to_string(60000 + i * 17);
    const std::string longName(180, 'x');
    return R"({"listOptions": {"sort": "recentlyObserved", "showNonWeb": true, "showDesktopApps": false,
               "hiddenPorts": [)" +
           ports + R"(], "hiddenProcessNames": [")" + longName +
           R"(", "<b>bold</b>", "java-language-server-with-a-rather-long-name-indeed"]},
               "floatingPanel": {"ghostEnabled": true, "ghostOpacity": 0.55}})";
}

}  // namespace lanternfig::settingswindowtests
