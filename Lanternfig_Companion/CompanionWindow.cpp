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

QQuickWindow* create(QQmlEngine& engine, CompanionModel* model, ProgramTheme& theme) {
    return QmlWindow::fromModule(engine, QStringLiteral("Lanternfig.Companion"), QStringLiteral("CompanionView"),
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
