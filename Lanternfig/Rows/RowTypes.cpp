/*
 * Registers the rows' C++ types and QML components with the QML engine's type system, once per
 * process. It has to run before QML that imports the module is loaded.
 */
#include "RowTypes.h"

#include <QQmlEngine>
#include <QUrl>

#include "EmptyStateModel.h"
#include "RowLooks.h"
#include "ServerRow.h"
#include "StyleTypes.h"
#include "UpdatedLabelModel.h"

namespace lanternfig::RowTypes {

namespace {

constexpr char rowsUri[] = "Lanternfig.Rows";

// Each name serves as both the QML type name and the file's base name: "CardRow" is loaded from
// qrc:/lanternfig/app/Rows/CardRow.qml. A renamed file therefore needs its entry here changed too.
constexpr const char* rowComponents[] = {
    "CompactRow", "CardRow", "RowButtons", "ServerDetailView", "ConfidenceBadge", "ExposureBadge",
    "EmptyStateView", "UpdatedLabel",
};

}  // namespace

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    StyleTypes::registerTypes();
    qRegisterMetaType<CompactRowLook>();
    qRegisterMetaType<CardRowLook>();
    qRegisterMetaType<BadgeLook>();
    // QML may bind to a row it is given, but trying to create one fails with this message.
    qmlRegisterUncreatableType<ServerRow>(rowsUri, 1, 0, "ServerRow", "Rows are made by the list");
    qmlRegisterType<EmptyStateModel>(rowsUri, 1, 0, "EmptyStateModel");
    qmlRegisterType<UpdatedLabelModel>(rowsUri, 1, 0, "UpdatedLabelModel");
    for (const char* name : rowComponents) {
        qmlRegisterType(QUrl(QStringLiteral("qrc:/lanternfig/app/Rows/%1.qml").arg(QLatin1String(name))), rowsUri,
                        1, 0, name);
    }
}

}  // namespace lanternfig::RowTypes
