#include "Startup/TrayIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "Themes/IconSVG.h"
#include "Themes/Themes.h"

namespace lanternfig {

TrayIcon::TrayIcon(const std::string& themeID, QObject* parent) : QObject(parent) {
    icon_.setIcon(productMark(themeID));
    icon_.setToolTip(QString::fromLatin1(toolTip));
    menu_.addAction(QStringLiteral("Show Lanternfig"), this, &TrayIcon::panelRequested);
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Lanternfig"), this, &TrayIcon::quitRequested);
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit panelRequested();
    });
    icon_.show();
}

QIcon TrayIcon::productMark(const std::string& themeID) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128}) {
        // Small sizes leave out the fine detail that would turn to noise.
        QByteArray svg = QByteArray::fromStdString(IconSVG::make(Themes::theme(themeID).icon, size <= 32));
        QSvgRenderer renderer(svg);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void TrayIcon::setThemeID(const std::string& themeID) { icon_.setIcon(productMark(themeID)); }

}  // namespace lanternfig
