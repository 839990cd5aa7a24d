/*
 * Pins down which servers the list shows, why the others are hidden and in what order the rest
 * appear. Servers from makeServer get a path, command line, provider or times by hand and go to
 * the ListPresenter functions together with the options. hiddenReason gives the first rule that
 * applies, and isVisible, apply and hiddenCount are held to the same verdict. Project lookup and
 * the account come in through a Context, which lets a test replace both.
 */
#include "Monitoring/ListPresenter.h"

#include <gtest/gtest.h>

#include <map>

#include "Companion/ProtectionPolicy.h"
#include "Identification/IdentificationRules.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using ListPresenter::HiddenReason;
using testing::makeProvider;
using testing::makeServer;

// A path inside a system-wide Flatpak installation, which counts as a desktop app with the default
// context too.
constexpr const char* desktopApp = "/var/lib/flatpak/app/com.slack.Slack/x86_64/stable/active/files/slack";

// Works on its own copy, so the server passed in keeps its path and the calls can be nested around
// makeServer.
Server withPath(Server server, const char* path) {
    server.process.executablePath = path;
    return server;
}

// "port/pid" of each server, to compare orders at a glance.
std::vector<std::string> labels(const std::vector<Server>& servers) {
    std::vector<std::string> result;
    for (const auto& s : servers) result.push_back(std::to_string(s.endpoint.port) + "/" + std::to_string(s.process.pid));
    return result;
}

// The order under test is hidden port, hidden name, non-web, desktop app. It shows only on servers
// that match several rules at once: tcpApp is both non-web and a desktop app, and reports
// whichever comes first among the rules still active.
TEST(ListPresenter, RulesApplyInTheirOrder) {
    Server web = makeServer(3000, 1);
    Server tcp = makeServer(5432, 2, "postgres", Scheme::tcp);
    Server app = withPath(makeServer(9222, 3, "slack"), desktopApp);
    Server tcpApp = withPath(makeServer(6000, 4, "slack", Scheme::tcp), desktopApp);

    ListOptions defaults;
    ListOptions showNonWeb{.showNonWeb = true};
    ListOptions showAll{.showNonWeb = true, .showDesktopApps = true};
    // Covers the ports of both tcp and tcpApp, so each also breaks a later rule and the port must
    // win.
    ListOptions hidePort{.hiddenPorts = {5432, 6000}};
    // Only postgres is an exact match. "Slack" differs in case from the process slack, and "nod"
    // is just the beginning of node, the name makeServer gives by default; neither may hide
    // anything.
    ListOptions hideNames{.hiddenProcessNames = {"postgres", "Slack", "nod"}};

    struct Case {
        const char* what;
        // The references point at the locals above. The one server made inside the table stays
        // alive as long as the array, because brace initialization of an aggregate extends its
        // lifetime; a constructor on Case would end that.
        const Server& server;
        const ListOptions& options;
        std::optional<HiddenReason> expected;
    } cases[] = {
        {"web server, defaults", web, defaults, std::nullopt},
        {"tcp, defaults", tcp, defaults, HiddenReason::nonWeb},
        {"desktop app, defaults", app, defaults, HiddenReason::desktopApp},
        {"tcp on a hidden port", tcp, hidePort, HiddenReason::port},
        {"tcp with a hidden name", tcp, hideNames, HiddenReason::process},
        {"names differing in case do not hide", app, hideNames, HiddenReason::desktopApp},
        {"a name's beginning does not hide", web, hideNames, std::nullopt},
        {"tcp desktop app, both off", tcpApp, defaults, HiddenReason::nonWeb},
        {"tcp desktop app, non-web shown", tcpApp, showNonWeb, HiddenReason::desktopApp},
        {"tcp desktop app, both on", tcpApp, showAll, std::nullopt},
        {"hidden port before everything", tcpApp, hidePort, HiddenReason::port},
        {"no path is never a desktop app", makeServer(9223, 5, "slack"), defaults, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListPresenter::hiddenReason(c.server, c.options), c.expected) << c.what;
        // isVisible must be true exactly when there is no reason to hide, or the list and its
        // explanation would disagree.
        EXPECT_EQ(ListPresenter::isVisible(c.server, c.options), !c.expected) << c.what;
    }
    EXPECT_TRUE(ListPresenter::isDesktopAppServer(app));
    EXPECT_FALSE(ListPresenter::isDesktopAppServer(web));
}

// Unprobed listeners are plain TCP to the scan; what identification makes of
// their process decides whether they count as web servers.
TEST(ListPresenter, IdentifiedWebServersCountWhetherOrNotProbed) {
    // Builds a plain TCP server and lets the built-in rules name its provider. The command line
    // has to be set before identify is called, since identify is given the process as it stands at
    // that moment.
    auto identified = [](std::uint16_t port, const char* name, std::vector<std::string> arguments) {
        Server server = makeServer(port, 10, name, Scheme::tcp);
        server.process.commandLine = std::move(arguments);
        server.provider = RuleSet::builtin().identify({server.process, port, std::nullopt});
        return server;
    };
    struct Case {
        const char* what;
        Server server;
        // What counts is evidence from the process, not the port. http.server on 5432 is a web
        // server despite the database port, while beam on 5173 is not, since the port alone led to
        // the guess. A runtime such as node without a known script proves nothing either.
        bool web;
    } cases[] = {
        {"http.server on a database port", identified(5432, "python3", {"python3", "-m", "http.server", "5432"}), true},
        {"nginx by its name", identified(8081, "nginx", {"nginx: master process"}), true},
        {"a vite dev server", identified(5174, "node", {"node", "/app/node_modules/.bin/vite"}), true},
        {"a bare runtime", identified(9000, "node", {"node", "worker.js"}), false},
        {"a database", identified(5433, "postgres", {"postgres"}), false},
        {"a guess from the port alone", identified(5173, "beam", {"beam"}), false},
        {"not identified", identified(7000, "mystery", {"mystery"}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListPresenter::isWebServer(c.server), c.web) << c.what;
        // With default options non-web servers are hidden, so for these servers being visible and
        // being a web server come to the same.
        EXPECT_EQ(ListPresenter::isVisible(c.server, {}), c.web) << c.what;
    }
    // One that answered HTTP is a web server whatever it was taken for.
    EXPECT_TRUE(ListPresenter::isWebServer(makeServer(7001, 11, "mystery")));
}

// Applications under a home folder count for the account the list is shown
// to, the one the protection policy judges for, and for no other.
TEST(ListPresenter, DesktopAppsInTheHomeFolderOfTheAccount) {
    // Three accounts that differ in their home folder: the owner of the paths below, another user,
    // and an account with no home at all, for which no path can lie under home.
    const ListPresenter::Context ada{ProjectResolver::project, UserAccount{1000, "/home/ada"}};
    const ListPresenter::Context bob{ProjectResolver::project, UserAccount{1001, "/home/bob"}};
    const ListPresenter::Context homeless{ProjectResolver::project, UserAccount{1002, std::nullopt}};
    Server inHome = withPath(makeServer(9222, 3, "notes"), "/home/ada/Applications/Notes/notes");
    // A per-user Flatpak installation lives under the home folder, unlike the system-wide one in
    // desktopApp, so it too depends on the account.
    Server flatpak = withPath(makeServer(9223, 4, "chat"), "/home/ada/.local/share/flatpak/app/org.chat/x/chat");

    for (const Server* server : {&inHome, &flatpak}) {
        EXPECT_TRUE(ListPresenter::isDesktopAppServer(*server, ada)) << *server->process.executablePath;
        EXPECT_EQ(ListPresenter::hiddenReason(*server, ListOptions{}, ada), HiddenReason::desktopApp);
        EXPECT_FALSE(ListPresenter::isDesktopAppServer(*server, bob)) << *server->process.executablePath;
        EXPECT_FALSE(ListPresenter::isDesktopAppServer(*server, homeless)) << *server->process.executablePath;
        // Ties the list to the protection policy: both must agree on what is an app of this
        // account. Changing the path rules in one place and not the other fails here.
        EXPECT_EQ(ListPresenter::isDesktopAppServer(*server, ada),
                  ProtectionPolicy::forAccount(ada.account).userFacingAppName(*server->process.executablePath,
                                                                               ada.account.home)
                      .has_value());
    }
}

TEST(ListPresenter, HiddenNamesMatchCanonicallyEquivalentSpellings) {
    Server composed = makeServer(3000, 1, "caf\u00E9");
    Server decomposed = makeServer(3001, 2, "cafe\u0301");
    // Only the decomposed spelling is stored, yet it must hide both processes. A plain byte
    // comparison would find the second and miss the first.
    ListOptions options{.hiddenProcessNames = {"cafe\u0301"}};
    EXPECT_EQ(ListPresenter::hiddenReason(composed, options), HiddenReason::process);
    EXPECT_EQ(ListPresenter::hiddenReason(decomposed, options), HiddenReason::process);
}

TEST(ListPresenter, ApplyAndHiddenCountPartitionTheList) {
    // An empty list is valid input and gives nothing visible and nothing hidden.
    EXPECT_TRUE(ListPresenter::apply({}, ListOptions{}).empty());
    EXPECT_EQ(ListPresenter::hiddenCount({}, ListOptions{}), 0);

    std::vector<Server> servers{
        makeServer(8080, 1),
        makeServer(5432, 2, "postgres", Scheme::tcp),
        withPath(makeServer(6000, 3, "slack", Scheme::tcp), desktopApp),  // hidden by two rules
        makeServer(3000, 4),
    };
    ListOptions options{.sort = ServerSort::port, .hiddenPorts = {6000}};
    EXPECT_EQ(labels(ListPresenter::apply(servers, options)), (std::vector<std::string>{"3000/4", "8080/1"}));
    // Two visible and two hidden add up to the four servers. Counting matches per rule would give
    // more, because the server on 6000 breaks several rules.
    EXPECT_EQ(ListPresenter::hiddenCount(servers, options), 2) << "each hidden server counts once";
}

TEST(ListPresenter, EverySortWithStableTies) {
    // Projects by working directory, as the resolver would name them.
    const std::map<std::string, Project> projectsByFolder{
        {"/src/Zeta/packages/web", {"Zeta", "/src/Zeta"}},
        {"/src/alpha", {"alpha", "/src/alpha"}},
        {"/src/Beta", {"Beta", "/src/Beta"}},
    };
    // The lookup captures projectsByFolder by reference, so the map must outlive the context. A
    // missing working directory becomes an empty string, which is not a key in the map, and so
    // yields no project.
    const ListPresenter::Context context{[&](const Server& s) -> std::optional<Project> {
                                             auto it = projectsByFolder.find(s.process.workingDirectory.value_or(""));
                                             if (it == projectsByFolder.end()) return std::nullopt;
                                             return it->second;
                                         },
                                         UserAccount{1000, "/home/ada"}};
    const std::string zetaSub = "/src/Zeta/packages/web", alpha = "/src/alpha", beta = "/src/Beta";

    auto server = [](std::uint16_t port, std::int32_t pid, std::string name) { return makeServer(port, pid, name); };
    // Provider order: none on 3000, "Vite" on 5173, "next" on 3001.
    std::vector<Server> providers{server(3000, 1, "node"), server(5173, 2, "node"), server(3001, 3, "node")};
    providers[1].provider = makeProvider("Vite");
    providers[2].provider = makeProvider("next");
    // Rails and rails must count as equal, so port and then pid decide: 3000/7, then 4000/2 before
    // 4000/9. The input is in none of these orders, so merely keeping it would fail.
    std::vector<Server> providerTies{server(4000, 9, "a"), server(4000, 2, "b"), server(3000, 7, "c")};
    for (auto& s : providerTies) s.provider = makeProvider("Rails");
    providerTies[2].provider = makeProvider("rails");

    // Once case and composition are evened out, the last name and the one on 7000 are equal and
    // port decides between them. They follow zed because the accented letter has a higher code
    // point than z. Without composing first, the decomposed name would start with a plain e and
    // land ahead of Node.
    std::vector<Server> processes{server(8080, 1, "Ruby"), server(3000, 2, "ruby"), server(5000, 3, "Node"),
                                  server(7000, 4, "\u00C9lan"), server(7001, 5, "zed"), server(7002, 6, "E\u0301LAN")};

    // The first server runs in a subfolder but sorts under its project, Zeta. The two in alpha tie
    // and go by port, 2999 before 3002, and case is ignored, so Beta comes after alpha. The server
    // without a folder has no project and goes last.
    std::vector<Server> projects{server(3000, 1, "a"), server(3001, 2, "b"), server(3002, 3, "c"), server(3003, 4, "d"),
                                 server(2999, 5, "e")};
    projects[0].process.workingDirectory = zetaSub;
    projects[1].process.workingDirectory = beta;
    projects[2].process.workingDirectory = alpha;
    projects[3].process.workingDirectory = std::nullopt;
    projects[4].process.workingDirectory = alpha;

    // A missing start time is treated as 0, so the last two servers tie and the lower port wins:
    // 2000 before 3002. Keeping the input order would give the reverse.
    std::vector<Server> started{server(3000, 1, "a"), server(3001, 2, "b"), server(3002, 3, "c"), server(2000, 4, "d")};
    started[0].process.startTime = 100;
    started[1].process.startTime = 200;
    started[2].process.startTime = std::nullopt;
    started[3].process.startTime = 0;

    // The first two were seen at the same moment, so port 2000 goes ahead of 3000. The one on 4000
    // was seen earlier, at 10, and therefore comes last.
    std::vector<Server> observed{server(3000, 1, "a"), server(2000, 2, "b"), server(4000, 3, "c")};
    observed[0].firstSeen = Timestamp{50};
    observed[1].firstSeen = Timestamp{50};
    observed[2].firstSeen = Timestamp{10};

    // Two servers share port 3000, so the lower pid, 12, goes before 900. The pid matters only
    // within a port: 80 stays first despite its pid of 5000.
    std::vector<Server> samePort{server(3000, 900, "a"), server(3000, 12, "b"), server(80, 5000, "c")};

    struct Case {
        const char* what;
        ServerSort sort;
        const std::vector<Server>& input;
        std::vector<std::string> expected;
    } cases[] = {
        {"port, then lower pid", ServerSort::port, samePort, {"80/5000", "3000/12", "3000/900"}},
        {"provider: names ignore case, none last", ServerSort::provider, providers, {"3001/3", "5173/2", "3000/1"}},
        {"provider ties fall back to port and pid", ServerSort::provider, providerTies, {"3000/7", "4000/2", "4000/9"}},
        {"process: case and composition ignored, scalar order", ServerSort::process, processes,
         {"5000/3", "3000/2", "8080/1", "7001/5", "7000/4", "7002/6"}},
        {"project: by repository or folder, none last", ServerSort::project, projects,
         {"2999/5", "3002/3", "3001/2", "3000/1", "3003/4"}},
        {"recently started: newest first, missing and 0 alike", ServerSort::recentlyStarted, started,
         {"3001/2", "3000/1", "2000/4", "3002/3"}},
        {"recently observed: newest first, ties by port", ServerSort::recentlyObserved, observed,
         {"2000/2", "3000/1", "4000/3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels(ListPresenter::sorted(c.input, c.sort, context)), c.expected) << c.what;
        // Both switches are on and nothing else is hidden, so apply must return every server. What
        // remains to compare is its order, which has to be the same as that of sorted.
        ListOptions everything{.sort = c.sort, .showNonWeb = true, .showDesktopApps = true};
        EXPECT_EQ(labels(ListPresenter::apply(c.input, everything, context)), c.expected) << c.what << " through apply";
    }
}

}  // namespace
}  // namespace lanternfig
