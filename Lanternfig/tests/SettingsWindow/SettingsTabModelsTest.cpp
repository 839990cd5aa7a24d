// The tabs' models over the real settings store on a file in a temporary
// folder: every control reads and writes its setting, with its clamps and
// order, and what it wrote is what a restarted application reads.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "Model/PollTestDoubles.h"
#include "Notifications/RecordingNotifier.h"
#include "Settings/SettingsFile.h"
#include "Settings/SettingsStore.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "StyleColor.h"
#include "Themes/Themes.h"
#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Answers every question about the notification service with `answer`, and
// counts the requests for permission and the questions.
class AnsweringNotifier final : public Notifying {
public:
    // Counts one request and then goes through authorizationStatus(), so a request for permission
    // raises both counters by one, while a plain question raises only statusAsked.
    void requestAuthorization(QObject* receiver, StatusDone done) override {
        ++requests;
        authorizationStatus(receiver, std::move(done));
    }
    void authorizationStatus(QObject* receiver, StatusDone done) override {
        ++statusAsked;
        // The answer is queued, never given inside the call, so a test can look at the tab before
        // it arrives and has to run the event loop to deliver it. The status is copied when the
        // question is put: changing the answer afterwards does not touch a reply already on its
        // way. With the receiver as context, Qt drops the reply if the receiver is destroyed
        // first.
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done), status = answer] { done(status); }, Qt::QueuedConnection);
    }
    void post(const NotificationRequest&) override {}

    // Read anew at every question, so a test sets it before the action that asks.
    NotificationAuthorization answer = NotificationAuthorization::authorized;
    int requests = 0;
    int statusAsked = 0;  // requests included
};

class SettingsTabModels : public ::testing::Test {
protected:
    fs::path file() const { return temp.path() / "config" / "settings.json"; }
    // The config folder handed to the store lies in the temporary folder, so the login switch
    // makes its autostart entry there and leaves the user's own folder alone.
    LoginTarget login() const { return {temp.path() / "config", "/opt/lanternfig/lanternfig-app"}; }

    std::unique_ptr<SettingsStore> open() {
        return std::make_unique<SettingsStore>(std::make_unique<SettingsFile>(file()), login());
    }
    // Replaces the whole settings file. The folder is made first because std::ofstream creates
    // none, and the unnamed stream closes at the end of its statement, so the text is in the file
    // before a store opens it.
    void write(const std::string& json) {
        fs::create_directories(file().parent_path());
        std::ofstream(file()) << json;
    }
    // The application quits and starts again: a new store over the same file.
    void restart() {
        // The window model works on a reference to the store, so it goes before the store is
        // replaced. Pointers and references taken from the old window are of no use afterwards,
        // which is why the tests call window->general() again after a restart. The notifier is
        // kept, with its answer and its counters.
        window.reset();
        store = open();
        window = std::make_unique<SettingsWindowModel>(*store, notifier);
    }
    // The first start is a restart with nothing to close. A test that wants saved settings calls
    // write() before this; without it there is no settings file and the defaults show.
    void begin() { restart(); }

    // The hidden list's rows as a view reads them.
    static QStringList texts(const HiddenListModel& rows) {
        // Goes through data() and the text role, the way a view does, so a wrong role or row count
        // shows up here as well as a wrong order.
        QStringList list;
        for (int row = 0; row < rows.rowCount(); ++row) {
            list << rows.data(rows.index(row), HiddenListModel::textRole).toString();
        }
        return list;
    }

    // Members are destroyed from the last to the first: window, store, notifier, then the folder.
    // Keep this order, since the window model uses the store and the store works on a file in the
    // folder.
    TemporaryFolder temp;
    std::shared_ptr<AnsweringNotifier> notifier = std::make_shared<AnsweringNotifier>();
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsWindowModel> window;
};

TEST_F(SettingsTabModels, GeneralControlsWriteTheStoreAndSurviveARestart) {
    begin();
    GeneralTabModel& general = *window->general();
    EXPECT_EQ(general.sortLabels().size(), 6);
    EXPECT_EQ(general.sortIndex(), 0);
    EXPECT_EQ(general.intervalText(), "3 s");

    QSignalSpy listChanged(&general, &GeneralTabModel::listOptionsChanged);
    // Three calls change something and the fourth is refused, so the spy below counts 3 and the
    // sort stays at entry 2, which is the process order.
    general.setSortIndex(2);
    general.setShowNonWeb(true);
    general.setShowDesktopApps(true);
    general.setSortIndex(99);  // no such entry: nothing changes
    EXPECT_EQ(listChanged.count(), 3);
    EXPECT_EQ(store->listOptions().sort, ServerSort::process);

    struct Case {
        double slider;
        double stored;
        const char* text;
    };
    // The slider value is rounded to a whole second and held within 1 to 30: 7.6 becomes 8, 0
    // becomes 1 and 99 becomes 30. The 12 stands last on purpose, because the check after the
    // restart expects the value written last.
    for (const Case& c : {Case{7.6, 8, "8 s"}, Case{0, 1, "1 s"}, Case{99, 30, "30 s"}, Case{12, 12, "12 s"}}) {
        general.setPollInterval(c.slider);
        EXPECT_EQ(store->pollInterval(), c.stored) << c.slider;
        EXPECT_EQ(general.intervalText(), c.text) << c.slider;
    }

    restart();
    EXPECT_EQ(window->general()->sortIndex(), 2);
    EXPECT_TRUE(window->general()->showNonWeb());
    EXPECT_TRUE(window->general()->showDesktopApps());
    EXPECT_EQ(window->general()->pollInterval(), 12);
}

TEST_F(SettingsTabModels, HiddenRowsAreOrderedAndEachShowPutsOneBack) {
    write(R"({"listOptions": {"sort": "port", "showNonWeb": false, "showDesktopApps": false,
              "hiddenPorts": [8080, 3000, 5173], "hiddenProcessNames": ["vite", "Node"]}})");
    begin();
    GeneralTabModel& general = *window->general();
    // The file lists its entries unsorted, but the rows come with the ports ascending and then the
    // names in byte order, where the capital N sorts before the small v.
    EXPECT_EQ(texts(*general.hidden()),
              (QStringList{"Port 3000", "Port 5173", "Port 8080", "Processes named \u201cNode\u201d",
                           "Processes named \u201cvite\u201d"}));

    // Row numbers shift after each removal. Taking out row 1 leaves Port 3000, Port 8080, Node and
    // vite, so row 2 of the next call is Node. Rows -1 and 9 lie outside the list and must leave
    // both sets as they are.
    general.unhide(1);   // port 5173
    general.unhide(2);   // now "Node"
    general.unhide(-1);  // nothing
    general.unhide(9);   // nothing
    EXPECT_EQ(store->listOptions().hiddenPorts, (std::set<std::uint16_t>{3000, 8080}));
    EXPECT_EQ(store->listOptions().hiddenProcessNames.spellings(), (std::set<std::string>{"vite"}));

    restart();
    EXPECT_EQ(texts(*window->general()->hidden()),
              (QStringList{"Port 3000", "Port 8080", "Processes named \u201cvite\u201d"}));
    window->general()->showAllHidden();
    EXPECT_EQ(window->general()->hidden()->count(), 0);
    // The list was empty before this already; the second restart shows that the cleared sets
    // reached the file and not just the running store.
    restart();
    EXPECT_EQ(window->general()->hidden()->count(), 0);
}

TEST_F(SettingsTabModels, LoginSwitchShowsTheAutostartFolderAndTheFailureSentence) {
    begin();
    GeneralTabModel& general = *window->general();
    EXPECT_FALSE(general.launchAtLogin());
    general.setLaunchAtLogin(true);
    EXPECT_TRUE(general.launchAtLogin());
    EXPECT_TRUE(general.loginError().isEmpty());
    EXPECT_TRUE(fs::exists(temp.path() / "config" / "autostart" / "dev.lanternfig.Lanternfig.desktop"));

    // Removed behind the window's back: the tab reads the truth when shown.
    fs::remove(temp.path() / "config" / "autostart" / "dev.lanternfig.Lanternfig.desktop");
    // Showing the tab makes the model look at the autostart folder again. Without this call
    // nothing here tells it that the entry has gone.
    window->tabShown("general");
    EXPECT_FALSE(general.launchAtLogin());

    // An autostart folder that cannot be made: the switch stays off and says why.
    fs::remove_all(temp.path() / "config" / "autostart");
    // A plain file takes the folder's name, so the folder cannot be created, whatever rights the
    // user running the test has. It is removed further down to let the same switch work again.
    std::ofstream(temp.path() / "config" / "autostart") << "a file where the folder belongs";
    QSignalSpy told(&general, &GeneralTabModel::loginChanged);
    general.setLaunchAtLogin(true);
    // The switch was off before and is still off, so this single signal is what makes a view read
    // the error text and put its switch back.
    EXPECT_EQ(told.count(), 1);
    EXPECT_FALSE(general.launchAtLogin());
    EXPECT_FALSE(general.loginError().isEmpty());
    // The error stays until the switch is used again, and goes when that works.
    window->tabShown("general");
    EXPECT_FALSE(general.loginError().isEmpty());
    fs::remove(temp.path() / "config" / "autostart");
    general.setLaunchAtLogin(true);
    EXPECT_TRUE(general.launchAtLogin());
    EXPECT_TRUE(general.loginError().isEmpty());
}

TEST_F(SettingsTabModels, AppearanceControlsWriteTheStoreWithinTheirRanges) {
    begin();
    AppearanceTabModel& look = *window->appearance();
    EXPECT_EQ(look.densityLabels(), (QStringList{"Compact rows", "Cards"}));
    look.setDensityIndex(1);
    EXPECT_EQ(store->density(), Density::cards);
    // Only 0 and 1 have labels, so 5 names no density and the stored one stays.
    look.setDensityIndex(5);
    EXPECT_EQ(store->density(), Density::cards);

    EXPECT_FALSE(look.ghostEnabled());
    EXPECT_EQ(look.opacityText(), "40%");
    look.setGhostEnabled(true);
    // Opacity is held within 0.2 to 0.9: 0.05 is stored as 0.2 and 0.95 as 0.9, while 0.63 lies
    // inside and is stored as it is. It comes last so that the text checked below is 63%.
    for (auto [slider, stored] : {std::pair{0.05, 0.2}, std::pair{0.95, 0.9}, std::pair{0.63, 0.63}}) {
        look.setGhostOpacity(slider);
        EXPECT_DOUBLE_EQ(store->floating().ghostOpacity, stored) << slider;
    }
    EXPECT_EQ(look.opacityText(), "63%");
    look.setReopenAtLaunch(false);

    // Every write keeps the rest of the floating panel's state.
    store->updateFloating([](FloatingPanelState& state) { state.isOpen = true; });
    // isOpen was set through the store and not by this tab, so it is lost if the tab writes back a
    // floating panel state it read earlier instead of changing its one field.
    look.setGhostOpacity(0.5);
    EXPECT_TRUE(store->floating().isOpen);

    restart();
    EXPECT_EQ(window->appearance()->densityIndex(), 1);
    EXPECT_TRUE(window->appearance()->ghostEnabled());
    EXPECT_DOUBLE_EQ(window->appearance()->ghostOpacity(), 0.5);
    EXPECT_FALSE(window->appearance()->reopenAtLaunch());
}

// Without a compositor nothing fades a window: the tab says so under the
// fade switch, and stops saying it once one runs when the tab shows again.
TEST_F(SettingsTabModels, TheFadeSwitchSaysWhenThisDesktopCannotFade) {
    begin();
    bool compositor = false;
    // Built directly instead of taken from the window, so that the test can supply the compositor
    // check. The lambda holds the local by reference: changing that variable changes the next
    // answer, and the model learns of it at refresh().
    AppearanceTabModel look(*store, [&compositor] { return compositor; });
    EXPECT_EQ(look.fadeNote(), "The panel can't fade on this desktop: fading needs a compositor, and none is running.");
    QSignalSpy changed(&look, &AppearanceTabModel::fadeNoteChanged);
    // The same answer as before: refresh() asks again but tells nobody, so the signal stands for a
    // real change of the note.
    look.refresh();
    EXPECT_EQ(changed.count(), 0);
    compositor = true;
    look.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(look.fadeNote().isEmpty());
    // The switch writes the setting either way: it takes effect where a compositor runs.
    look.setGhostEnabled(true);
    EXPECT_TRUE(store->floating().ghostEnabled);
}

TEST_F(SettingsTabModels, SwatchesAndTheCustomHueShareTheThemeId) {
    begin();
    AppearanceTabModel& look = *window->appearance();
    // Collects the ids of all selected swatches instead of the first one found, so a comparison
    // with a one-entry list also fails when two are marked, and an empty list means that none is.
    const auto selected = [&look] {
        QStringList ids;
        for (const QVariant& swatch : look.swatches()) {
            if (swatch.toMap().value("selected").toBool()) ids << swatch.toMap().value("id").toString();
        }
        return ids;
    };
    const auto& themes = Themes::all();
    ASSERT_EQ(look.swatches().size(), static_cast<qsizetype>(themes.size()));
    EXPECT_EQ(selected(), QStringList{QString::fromStdString(Themes::defaultTheme().id)});
    // A built-in theme: the slider rests at 200 and the circle shows hue 200.
    EXPECT_EQ(look.customHue(), 200);
    EXPECT_EQ(look.customAccent(), StyleColor::of(Themes::custom(200).accent));

    QSignalSpy themeChanged(&look, &AppearanceTabModel::themeChanged);
    // The swatch index is the theme's place in Themes::all(), so this test needs at least four
    // built-in themes.
    look.selectSwatch(3);
    EXPECT_EQ(store->themeID(), themes[3].id);
    EXPECT_EQ(selected(), QStringList{QString::fromStdString(themes[3].id)});
    look.selectSwatch(3);  // again: stored again, no change told
    EXPECT_EQ(themeChanged.count(), 1);

    struct Case {
        double hue;
        const char* id;
    };
    // The hue is rounded to a whole number before it goes into the id: 137.5 gives custom:138.
    // Both ends are kept apart, so 360 stays 360 and is not turned into 0. No swatch has a custom
    // id, so the selection is empty each time.
    for (const Case& c : {Case{137.5, "custom:138"}, Case{360, "custom:360"}, Case{0, "custom:0"}}) {
        look.setCustomHue(c.hue);
        EXPECT_EQ(store->themeID(), c.id) << c.hue;
        EXPECT_TRUE(selected().isEmpty()) << c.hue;
    }
    // A hue other than the resting value of 200, so a restart that lost the setting could not pass
    // for one that kept it.
    look.setCustomHue(42);
    restart();
    EXPECT_EQ(window->appearance()->customHue(), 42);
    EXPECT_EQ(window->appearance()->customAccent(), StyleColor::of(Themes::custom(42).accent));

    // "custom:" and letters reads as hue 200; the id stays as stored.
    write(R"({"theme": "custom:abc"})");
    restart();
    EXPECT_EQ(window->appearance()->customHue(), 200);
    EXPECT_EQ(store->themeID(), "custom:abc");
}

TEST_F(SettingsTabModels, NotificationSwitchesEachWriteTheirOwnEvent) {
    begin();
    NotificationsTabModel& tab = *window->notifications();
    // No saved settings: off, on, on, on.
    EXPECT_FALSE(tab.newServer());
    EXPECT_TRUE(tab.disappeared());
    EXPECT_TRUE(tab.respawned());
    EXPECT_TRUE(tab.remoteKill());

    struct Case {
        void (NotificationsTabModel::*set)(bool);
        bool value;
        NotificationSettings expected;
    };
    // The steps build on each other, and each expected value is the full state after its step, so
    // their order matters. From off, on, on, on the first setter gives four times on, and each
    // later one turns off one more. Every step flips its own value, so a setter wired to the wrong
    // event fails at once.
    const Case cases[] = {
        {&NotificationsTabModel::setNewServer, true, {true, true, true, true}},
        {&NotificationsTabModel::setDisappeared, false, {true, false, true, true}},
        {&NotificationsTabModel::setRespawned, false, {true, false, false, true}},
        {&NotificationsTabModel::setRemoteKill, false, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        (tab.*c.set)(c.value);
        EXPECT_EQ(store->notifications(), c.expected);
    }
    restart();
    EXPECT_EQ(store->notifications(), (NotificationSettings{true, false, false, false}));
    EXPECT_FALSE(window->notifications()->remoteKill());
}

TEST_F(SettingsTabModels, PermissionIsAskedEachTimeTheTabIsShown) {
    begin();
    NotificationsTabModel& tab = *window->notifications();
    // Before the service answered: the button that asks.
    EXPECT_EQ(tab.permissionButton(), "Allow Notifications");
    EXPECT_TRUE(tab.permissionText().isEmpty());
    // Set before the press, because the notifier copies its answer at the moment it is asked.
    notifier->answer = NotificationAuthorization::denied;
    tab.activatePermission();
    EXPECT_EQ(notifier->requests, 1);
    // Listening after the press is early enough: the reply is queued and arrives only when wait()
    // runs the event loop.
    QSignalSpy changed(&tab, &NotificationsTabModel::permissionChanged);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(tab.permissionText(), "No notification service is running on this desktop");
    // No service: nothing to allow, and no desktop settings can start one.
    EXPECT_EQ(tab.permissionButton(), "Check Again");

    // Pressed with still no service: asked again, the same answer.
    const int asked = notifier->statusAsked;
    tab.activatePermission();
    // The same answer gives no signal, so waiting for one would only run into its timeout. One
    // round of events delivers the queued reply, and the spy's count must stay at 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->requests, 1) << "Check Again asked for permission";
    EXPECT_EQ(notifier->statusAsked, asked + 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tab.permissionButton(), "Check Again");

    // One started meanwhile: Check Again reads it.
    notifier->answer = NotificationAuthorization::authorized;
    tab.activatePermission();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(tab.permissionText(), "Notifications are allowed");
    EXPECT_TRUE(tab.permissionButton().isEmpty());
    EXPECT_TRUE(tab.permissionAllowed());

    // Gone again: showing the tab again reads it too.
    notifier->answer = NotificationAuthorization::denied;
    window->tabShown("notifications");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(tab.permissionButton(), "Check Again");
}

TEST_F(SettingsTabModels, PrivacySwitchAndAboutText) {
    begin();
    EXPECT_FALSE(window->showCommandLines());
    window->setShowCommandLines(true);
    EXPECT_TRUE(store->showCommandLines());
    restart();
    EXPECT_TRUE(window->showCommandLines());
    // The text is spelled out here, so a new version number means changing this line too.
    EXPECT_EQ(SettingsWindowModel::versionText(), "Version 1.0.0");
}

// The running model: what the General tab un-hides is in the list at once,
// and stays there at the next pass.
class SettingsTabsOnTheModel : public ::testing::Test {
protected:
    testing::ManualClock clock;
    testing::ScriptedScanner scanner;
    std::shared_ptr<testing::ManualScheduler> scheduler = std::make_shared<testing::ManualScheduler>();

    // An AppModel whose surroundings the test controls: servers come from the scripted scanner,
    // pass through enrichment unchanged, and settings live in memory. The steps capture the
    // fixture, so the model must not outlive it. The model takes the store over, and a test
    // reaches it through model->settings().
    std::unique_ptr<AppModel> build(Json settings) {
        AppModel::Steps steps;
        steps.scanner = [this](Timestamp) { return scanner.scan(); };
        steps.enrich = [](std::vector<Server> servers, Timestamp, std::chrono::steady_clock::duration) {
            return servers;
        };
        steps.clock = [this] { return clock.now(); };
        steps.scheduler = scheduler;
        steps.isPowerSaver = [] { return false; };
        return std::make_unique<AppModel>(
            std::make_unique<SettingsStore>(std::make_unique<MemorySettingsBackend>(std::move(settings))),
            std::make_shared<RecordingNotifier>(), std::make_shared<testing::FixedCompanion>(
                                                       CompanionAvailability::notInstalled()),
            steps);
    }
    // Call it right after starting a pass, with no events handled in between: the spy hears only
    // what is emitted after it was made, and a missed signal ends in the timeout. A failed ASSERT
    // leaves just this function, and the test goes on.
    static void finishPass(AppModel& model) {
        QSignalSpy finished(&model, &AppModel::passFinished);
        ASSERT_TRUE(finished.wait(10000)) << "the pass did not finish";
    }
    // Keeps the order of the list, so the comparisons check the sorting by port as well as which
    // servers are there.
    static std::vector<int> ports(const AppModel& model) {
        std::vector<int> list;
        for (const Server& server : model.servers()) list.push_back(server.endpoint.port);
        return list;
    }
};

TEST_F(SettingsTabsOnTheModel, UnhidingAPortOrAProcessPutsItsServerBackInTheList) {
    auto model = build({{"listOptions",
                         {{"sort", "port"},
                          {"showNonWeb", false},
                          {"showDesktopApps", false},
                          {"hiddenPorts", {3000}},
                          {"hiddenProcessNames", {"hidden-proc"}}}}});
    // 3000 is hidden by its port and 5000 by its process name, so 4000 alone is listed and the
    // hidden count is 2.
    std::vector<Server> servers{testing::makeServer(3000, 100), testing::makeServer(4000, 101),
                                testing::makeServer(5000, 102, "hidden-proc")};
    scanner.push(servers);
    model->start();
    finishPass(*model);
    EXPECT_EQ(ports(*model), (std::vector<int>{4000}));
    EXPECT_EQ(model->hiddenCount(), 2);

    SettingsWindowModel window(model->settings(), std::make_shared<RecordingNotifier>());
    window.general()->unhide(0);  // port 3000
    EXPECT_EQ(ports(*model), (std::vector<int>{3000, 4000}));
    EXPECT_EQ(model->hiddenCount(), 1);
    // Row 0 again: with the port's row gone, the process name has moved up to the top.
    window.general()->unhide(0);  // the process
    EXPECT_EQ(ports(*model), (std::vector<int>{3000, 4000, 5000}));

    // Starts the second pass by hand. It must give the same three servers, which shows that the
    // un-hidden entries are not hidden again by older options.
    scheduler->fireLatest();
    finishPass(*model);
    EXPECT_EQ(ports(*model), (std::vector<int>{3000, 4000, 5000}));
    EXPECT_EQ(model->hiddenCount(), 0);
    // One scan from start() and one from the scheduler: un-hiding filtered the servers already
    // known and did not scan again.
    EXPECT_EQ(scanner.scans(), 2);

    // The sort order applies at once too.
    window.general()->setSortIndex(2);
    EXPECT_EQ(model->lastOptions().sort, ServerSort::process);
}

}  // namespace
}  // namespace lanternfig
