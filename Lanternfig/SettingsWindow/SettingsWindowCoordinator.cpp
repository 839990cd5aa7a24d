#include "SettingsWindow/SettingsWindowCoordinator.h"

#include <QQmlEngine>

#include "QmlWindow.h"
#include "SettingsWindow/SettingsWindowModel.h"

namespace lanternfig {

SettingsWindowCoordinator::SettingsWindowCoordinator(QQmlEngine& engine, ProgramTheme* theme, ModelFactory makeModel,
                                                     QObject* parent)
    : QObject(parent), engine_(engine), theme_(theme), makeModel_(std::move(makeModel)) {}

SettingsWindowCoordinator::~SettingsWindowCoordinator() { delete window_.data(); }

void SettingsWindowCoordinator::show() {
    if (!window_) {
        model_ = makeModel_();
        window_ = QmlWindow::fromModule(engine_, QStringLiteral("Lanternfig.SettingsWindow"),
                                        QStringLiteral("SettingsWindow"),
                                        {{"model", QVariant::fromValue<QObject*>(model_.get())}}, theme_);
        if (!window_) {
            model_.reset();
            return;
        }
        // Closed by the user: the window and its model go once the close has
        // finished, never inside the close itself.
        connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) QMetaObject::invokeMethod(this, &SettingsWindowCoordinator::discard, Qt::QueuedConnection);
        });
        emit windowChanged();
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void SettingsWindowCoordinator::discard() {
    if (!window_ || window_->isVisible()) return;
    QQuickWindow* closed = window_;
    window_ = nullptr;
    // Deferred deletes run in the order asked: the window with every item
    // and binding that reads the model goes wholly before the model.
    closed->deleteLater();
    model_.release()->deleteLater();
    emit windowChanged();
}

}  // namespace lanternfig
