/*
 * Passes web addresses and clipboard content to the desktop through Qt. The clipboard calls need a
 * running QGuiApplication.
 */
#include "RowServices.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace lanternfig {

void DesktopUrlOpener::open(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // Any other scheme, such as file, is dropped without an answer.
    if (scheme != "http" && scheme != "https") return;
    QDesktopServices::openUrl(url);
}

void SystemClipboard::clear() { QGuiApplication::clipboard()->clear(); }

void SystemClipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace lanternfig
