#include "CompanionWindow.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>

#include "CompanionModel.h"
#include "ProgramTheme.h"
#include "QmlWindow.h"
#include "Themes/Theme.h"

Q_LOGGING_CATEGORY(companionLog, "lanternfig.companion")

namespace lanternfig::CompanionWindow {

void registerTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterUncreatableType<CompanionModel>("Lanternfig.Companion", 1, 0, "CompanionModel",
                                               "The model is made by the program");
}

QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, ProgramTheme& theme) {
    registerTypes();
    return QmlWindow::create(engine, QStringLiteral("qrc:/lanternfig/companion/CompanionView.qml"),
                             {{"model", QVariant::fromValue(model)}}, &theme);
}

QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, const Theme& theme) {
    auto* programTheme = new ProgramTheme;
    programTheme->setTheme(theme);
    QQuickWindow* window = create(engine, model, *programTheme);
    if (window) {
        programTheme->setParent(window);
    } else {
        delete programTheme;
    }
    return window;
}

}  // namespace lanternfig::CompanionWindow
