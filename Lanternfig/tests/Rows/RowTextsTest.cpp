// The rows' texts by tables: detail lines, badges and context menus.
#include <gtest/gtest.h>

#include "RowFixtures.h"
#include "Rows/RowLooks.h"
#include "Rows/RowMenuItems.h"
#include "Rows/ServerDetailLines.h"
#include "Rows/ServerRow.h"
#include "StyleColor.h"
#include "Themes/Themes.h"

namespace lanternfig {

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch, so it stands in
// the namespace itself; inside the unnamed one below, the lookup would miss it.
void PrintTo(const DetailLine& line, std::ostream* out) { *out << "{" << line.label << ": " << line.value << "}"; }

namespace {

using namespace rowtests;

// Compares whole lists, so a missing line, an extra one or a changed order fails as much as a
// wrong text. The expected lists are put together from shared pieces, in the order the lines are
// shown.
TEST(RowTexts, DetailLinesByServerAndSetting) {
    Server web = webServer();
    web.process.commandLine = std::vector<std::string>{"node", "vite", "--port", "5173"};
    web.process.workingDirectory = "/home/ada/shop";
    // Handed over apart from the server. The web server keeps its working directory in the row
    // without a project, and still no Project line is expected there.
    const Project shop{"shop", "/home/ada/shop"};
    using Lines = std::vector<DetailLine>;
    struct Row {
        const char* name;
        Server server;
        bool showCommandLine;
        std::optional<Project> project;
        Lines expected;
    };
    const Lines webCommon = {
        {"Address", "http://localhost:5173   bound 127.0.0.1"},
        {"Page", "Shop dashboard"},
    };
    // Takes the head by value, so the shared pieces stay as they are and calls can nest: common
    // lines, then Project, then identity, then Command.
    auto withTail = [&](Lines head, Lines tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The score 0.87 reads as 87%, between the confidence and the category. Each piece of evidence
    // follows on its own line with an empty label and a bullet.
    const Lines identity = {{"Program", "/usr/bin/node"},
                            {"Identity", "strong \u00B7 87% \u00B7 web framework"},
                            {"", "\u2022 process runs vite"},
                            {"", "\u2022 page loads /@vite/client"}};
    // With no bound address the Address line is still expected, ending in "bound " with nothing
    // after it.
    Server noBound = plainTcp();
    noBound.endpoint.boundAddresses.clear();
    // The setting changes two things for the web server: the project shows as its folder instead
    // of its name, and the Command line appears. The restricted row has the setting on but no
    // command line or executable path, so only its address is left; the IPv6 address is bracketed
    // before the port and bare after "bound".
    const Row rows[] = {
        {"web, command lines off: project name, no command", web, false, shop,
         withTail(withTail(webCommon, {{"Project", "shop"}}), identity)},
        {"web, command lines on: working folder and command", web, true, shop,
         withTail(withTail(withTail(webCommon, {{"Project", "/home/ada/shop"}}), identity),
                  {{"Command", "node vite --port 5173"}})},
        {"no project, no project line", web, true, std::nullopt,
         withTail(withTail(webCommon, identity), {{"Command", "node vite --port 5173"}})},
        {"plain TCP", plainTcp(), false, std::nullopt,
         {{"Address", "localhost:5432   bound 127.0.0.1"}, {"Program", "/usr/bin/postgres"}}},
        {"known desktop app", desktopApp(), false, std::nullopt,
         {{"Address", "localhost:57621   bound 0.0.0.0"}, {"Program", "/usr/bin/spotify"},
          {"Identity", "known \u00B7 desktop app"}}},
        {"restricted", restrictedServer(), true, std::nullopt, {{"Address", "[::1]:631   bound ::1"}}},
        {"no bound addresses", noBound, false, std::nullopt,
         {{"Address", "localhost:5432   bound "}, {"Program", "/usr/bin/postgres"}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ServerDetailLines::lines(row.server, row.showCommandLine, row.project), row.expected) << row.name;
    }
}

TEST(RowTexts, IdentityTexts) {
    // The percentage is rounded to a whole number with halves going up: 0.875 is 87.5 and gives
    // 88%, 0.005 is 0.5 and gives 1%. A score that is not a number is left out like a missing one,
    // and the provider's name is never part of the text.
    const std::pair<Provider, const char*> rows[] = {
        {makeProvider("X", Confidence::known), "known"},
        {makeProvider("X", Confidence::weak, 0.5, "web framework"), "weak \u00B7 50% \u00B7 web framework"},
        {makeProvider("X", Confidence::strong, 0.875), "strong \u00B7 88%"},
        {makeProvider("X", Confidence::unknown, 0.005), "unknown \u00B7 1%"},
        {makeProvider("X", Confidence::weak, std::numeric_limits<double>::quiet_NaN()), "weak"},
    };
    for (const auto& [provider, expected] : rows) EXPECT_EQ(ServerDetailLines::identityText(provider), expected);
}

TEST(RowTexts, BadgeTextsAndColours) {
    Server guessed = webServer();
    guessed.provider = makeProvider("Express", Confidence::weak);
    Server inferred = webServer();
    inferred.provider = makeProvider("Rails", Confidence::strong);
    struct Row {
        const char* name;
        Server server;
        QString confidence;
        bool exposed;
    };
    const Row rows[] = {
        {"scored", webServer(), "inferred 87%", false}, {"guess", guessed, "guess", false},
        {"inferred", inferred, "inferred", false},     {"known", desktopApp(), "", true},
        {"no provider", plainTcp(), "", false},
    };
    for (const Row& row : rows) {
        // Made without actions, as only texts and flags are read from it.
        ServerRow model(row.server, {});
        EXPECT_EQ(model.confidenceBadge(), row.confidence) << row.name;
        EXPECT_EQ(model.exposed(), row.exposed) << row.name;
    }
    const Theme& theme = Themes::defaultTheme();
    const BadgeLook look = BadgeLook::make(theme);
    EXPECT_EQ(look.confidenceText, StyleColor::of(theme.textSecondary));
    EXPECT_EQ(look.confidenceBorder, StyleColor::at(theme.textSecondary, 0.55));
    EXPECT_EQ(look.exposureText, StyleColor::of(theme.accentText));
    EXPECT_EQ(look.exposureFill, StyleColor::at(theme.accent, 0.14));
}

TEST(RowTexts, RowLooksByHoverExpansionAndFocus) {
    const Theme& theme = Themes::defaultTheme();
    struct Row {
        bool hovering, expanded, focused;
        double fill, border, glow, glowRadius;
    };
    // Hovering and expansion both raise the fill to 1.6, without adding up. Expansion or focus
    // brings the border to 1, which wins over the 0.6 of hovering; the glow and its radius follow
    // the pointer alone. Focus by itself leaves the fill at 1.
    const Row compact[] = {
        {false, false, false, 1, 0.25, 0.5, 4}, {true, false, false, 1.6, 0.6, 0.9, 7},
        {false, true, false, 1.6, 1, 0.5, 4},   {true, true, false, 1.6, 1, 0.9, 7},
        {false, false, true, 1, 1, 0.5, 4},
    };
    for (const Row& row : compact) {
        const auto look = CompactRowLook::make(theme, row.hovering, row.expanded, row.focused);
        EXPECT_EQ(look.fill, StyleColor::at(theme.surface, row.fill));
        EXPECT_EQ(look.border, StyleColor::at(theme.edge, row.border));
        EXPECT_EQ(look.portGlow, StyleColor::at(theme.glow, row.glow));
        EXPECT_EQ(look.portGlowRadius, row.glowRadius);
    }
    // Cards are checked only neither expanded nor focused: the pointer strengthens the border and
    // the shadow, while the port glow and the top colour stay the same.
    for (bool hovering : {false, true}) {
        const auto card = CardRowLook::make(theme, hovering, false, false);
        EXPECT_EQ(card.border, StyleColor::at(theme.edge, hovering ? 1 : 0.4));
        EXPECT_EQ(card.shadow, StyleColor::at(theme.glow, hovering ? 0.35 : 0.12));
        EXPECT_EQ(card.shadowRadius, hovering ? 14 : 8);
        EXPECT_EQ(card.portGlow, StyleColor::at(theme.glow, 0.55));  // the card's port glow ignores the pointer
        EXPECT_EQ(card.top, StyleColor::at(theme.panelTop, 0.85));
    }
}

TEST(RowTexts, ContextMenuItemsPerServerKind) {
    using A = RowMenuItem::Action;
    // Reduces the items to their actions, so the table checks kinds and order; the titles are
    // checked once, further down.
    auto actions = [](const std::vector<RowMenuItem>& items) {
        std::vector<A> result;
        for (const auto& item : items) result.push_back(item.action);
        return result;
    };
    struct Row {
        const char* name;
        Server server;
        bool canStop;
        std::vector<A> expected;
    };
    const std::vector<A> webItems = {A::open, A::copy, A::copyPort, A::divider, A::hidePort, A::hideProcess};
    // The web list without its first item: a server with no homepage has nothing to open.
    const std::vector<A> plainItems = {A::copy, A::copyPort, A::divider, A::hidePort, A::hideProcess};
    // Stopping adds a divider and the kill item at the end, and only when canStop is set. The
    // restricted server gets them too, though its process could not be read.
    auto stopping = [](std::vector<A> items) {
        items.push_back(A::divider);
        items.push_back(A::kill);
        return items;
    };
    const Row rows[] = {
        {"web with address", webServer(), true, stopping(webItems)},
        {"web, no Companion", webServer(), false, webItems},
        {"plain TCP", plainTcp(), true, stopping(plainItems)},
        {"desktop app", desktopApp(), false, plainItems},
        {"restricted", restrictedServer(), true, stopping(plainItems)},
    };
    for (const Row& row : rows) EXPECT_EQ(actions(RowMenuItems::items(row.server, row.canStop)), row.expected) << row.name;

    const auto web = RowMenuItems::items(webServer(), true);
    // Matched to the items by position, so the dividers hold a place with an empty title. The port
    // and the process name come from webServer.
    const std::vector<std::string> titles = {"Open in Browser", "Copy URL", "Copy Port", "", "Hide Port 5173",
                                             "Hide \u201Cnode\u201D Processes", "", "Stop\u2026"};
    // Ends the test on a different size, since the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(web.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(web[i].title, titles[i]) << i;
    EXPECT_TRUE(web.back().destructive);
}

TEST(RowTexts, OutsideTextCannotReorderTheRowsOwnWords) {
    // A page title, a process name, a folder and a command line that try to
    // turn the text around them: each reaches the view as one isolate
    // without its own direction controls.
    const std::string override = "\u202Eevil override";
    Server server = webServer();
    server.pageTitle = override;
    server.provider.reset();
    server.process.name = "node\u202E";
    server.process.executablePath = "/opt/\u2066bin\u2069/node";
    server.process.commandLine = std::vector<std::string>{"node", "\u202Bserve"};
    ServerRow row(server, {});
    row.setShowCommandLine(true);
    QStringList shown = {row.title(), row.subtitle(), row.pageTitle()};
    // The detail lines reach the view as maps; their values join the row's own texts, so the
    // folder and the command line go through the same checks.
    for (const QVariant& line : row.detailLines()) shown << line.toMap().value("value").toString();
    for (const QString& text : shown) {
        SCOPED_TRACE(text.toStdString());
        // Keeps front and back from reading an empty string, and makes sure the opening and
        // closing marks are two characters.
        ASSERT_GE(text.size(), 2);
        EXPECT_EQ(text.front(), QChar(0x2068));
        EXPECT_EQ(text.back(), QChar(0x2069));
        for (char16_t control : {u'\u202A', u'\u202B', u'\u202D', u'\u202E', u'\u2066'}) {
            EXPECT_FALSE(text.contains(QChar(control)));
        }
        // The closing mark may occur only as the last character. The one inside the executable
        // path therefore has to be gone, or it would end the isolate early.
        EXPECT_EQ(text.count(QChar(0x2069)), 1);
    }
    // Only the control is dropped; the words after it stay as they were.
    EXPECT_EQ(row.pageTitle(), isolatedText("evil override"));
}

}  // namespace
}  // namespace lanternfig
