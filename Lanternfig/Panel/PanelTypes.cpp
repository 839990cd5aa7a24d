/*
 * Links C++ types and QML files to one import, once per process: QML can name the models but not
 * create them, while the views load from the program's resources.
 */
#include "PanelTypes.h"

#include <QQmlEngine>
#include <QUrl>

#include "KillOverlayModel.h"
#include "PanelContentModel.h"
#include "Rows/RowTypes.h"
#include "ServerListModel.h"

namespace lanternfig::PanelTypes {

namespace {

constexpr char panelUri[] = "Lanternfig.Panel";
// Each name is both the QML type and the file's base name: "PanelLayout" loads
// Panel/PanelLayout.qml, so spelling and case must match.
constexpr const char* panelComponents[] = {"PanelContent", "PanelLayout", "KillOverlay"};

}  // namespace

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qRegisterMetaType<PanelMotion>();
    RowTypes::registerTypes();
    // The last argument is the error QML reports when a document tries to create the type.
    qmlRegisterUncreatableType<PanelContentModel>(panelUri, 1, 0, "PanelContentModel", "Made by the panel's host");
    qmlRegisterUncreatableType<KillOverlayModel>(panelUri, 1, 0, "KillOverlayModel", "Made by the panel content");
    qmlRegisterUncreatableType<ServerListModel>(panelUri, 1, 0, "ServerListModel", "Made by the panel content");
    for (const char* name : panelComponents) {
        qmlRegisterType(QUrl(QStringLiteral("qrc:/lanternfig/app/Panel/%1.qml").arg(QLatin1String(name))), panelUri,
                        1, 0, name);
    }
}

}  // namespace lanternfig::PanelTypes
