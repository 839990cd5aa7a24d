#pragma once

#include <QString>
#include <QVariantList>
#include <memory>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "DesktopServices.h"
#include "Support/Url.h"
#include "testing/Servers.h"

namespace lanternfig::rowtests {

// Outside text as the views show it: set apart as one isolate.
inline QString isolatedText(const QString& text) { return QChar(0x2068) + text + QChar(0x2069); }

// Servers of the kinds a list shows, built on the shared builders: a
// homepage makes the server a web one; the process has an executable path.
inline Server makeServer(std::uint16_t port, std::string process, std::optional<Provider> provider,
                         std::optional<std::string> homepage, std::vector<std::string> bound = {"127.0.0.1"}) {
    Server server = testing::makeServer(testing::makeEndpoint(port, homepage ? Scheme::http : Scheme::tcp, bound),
                                        testing::makeProcess(4242, process));
    server.process.executablePath = "/usr/bin/" + process;
    server.provider = std::move(provider);
    if (homepage) server.homepage = Url::parse(*homepage);
    server.state = ServerState::active;
    return server;
}

inline Provider makeProvider(std::string name, Confidence confidence, std::optional<double> score = {},
                             std::optional<std::string> category = {}, std::vector<std::string> evidence = {}) {
    Provider provider = testing::makeProvider(std::move(name), confidence, score);
    provider.category = std::move(category);
    provider.evidence = std::move(evidence);
    return provider;
}

// A web server with its address and page title.
inline Server webServer() {
    Server server = makeServer(5173, "node", makeProvider("Vite", Confidence::strong, 0.87, "web framework",
                                                          {"process runs vite", "page loads /@vite/client"}),
                               "http://localhost:5173");
    server.pageTitle = "Shop dashboard";
    return server;
}
// A listener that does not speak HTTP.
inline Server plainTcp() { return makeServer(5432, "postgres", std::nullopt, std::nullopt); }
// A desktop application's listener, reachable from the network.
inline Server desktopApp() {
    return makeServer(57621, "spotify", makeProvider("Spotify", Confidence::known, std::nullopt, "desktop app"),
                      std::nullopt, {"0.0.0.0"});
}
// Another user's process: nothing of it could be read.
inline Server restrictedServer() {
    Server server = makeServer(631, "", std::nullopt, std::nullopt, {"::1"});
    server.process.restricted = true;
    server.process.executablePath.reset();
    server.process.pid = 0;
    return server;
}

// A window of rows, compact or cards, each delegate made with its row as a
// list view makes it (from the file in the rows' module, where the panel's
// list finds it too); `themed` puts them on the floating panel's background
// in its rich tier.
inline const char rowListView[] = R"(
import QtQuick
import Lanternfig.Style 1.0
import Lanternfig.Rows 1.0
Window {
    id: root
    required property var rows
    property bool cards: false
    property bool themed: false
    property string themeId: "mycelium"
    readonly property ThemeEnvironment env: Style.environment(root)
    width: 500; height: column.implicitHeight + 40
    color: env.bgBottom
    Component.onCompleted: {
        env.themeId = themeId
        if (themed) { env.forceOpaque = true; env.useTier(true) }
    }
    ThemedBackground { anchors.fill: parent; visible: root.themed }
    Column {
        id: column
        width: 460; x: 20; y: 20; spacing: 10
        Repeater {
            model: root.rows
            Loader {
                id: holder
                required property var modelData
                required property int index
                objectName: "row" + index
                width: 460
                Component.onCompleted: setSource("qrc:/qt-project.org/imports/Lanternfig/Rows/"
                                                 + (root.cards ? "CardRow" : "CompactRow") + ".qml",
                                                 { row: holder.modelData })
            }
        }
    }
}
)";

// The rows as the view's list.
template <typename Rows>
QVariantList rowList(const Rows& rows) {
    QVariantList list;
    for (const auto& row : rows) list << QVariant::fromValue(static_cast<QObject*>(row.get()));
    return list;
}

// Records what the row actions hand to the browser and the clipboard.
struct FakeOpener final : UrlOpening {
    std::vector<QString> opened;
    void open(const QUrl& url, Done done) override {
        opened.push_back(url.toString());
        if (done) done({});
    }
};

struct FakeClipboard final : ClipboardWriting {
    std::vector<QString> calls;  // "clear" or "set:TEXT", in order
    void clear() override { calls.push_back("clear"); }
    void setText(const QString& text) override { calls.push_back("set:" + text); }
};

}  // namespace lanternfig::rowtests
