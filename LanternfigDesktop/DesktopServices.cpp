#include "DesktopServices.h"

#include <QClipboard>
#include <QGuiApplication>

#include <thread>

#include "Shortcuts/BrowserOpener.h"

namespace lanternfig {

void DesktopUrlOpener::open(const QUrl& url) {
    std::optional<Url> address = Url::parse(url.toString(QUrl::FullyEncoded).toStdString());
    if (!address || !address->isWebAddress()) return;
    std::thread([address = std::move(*address)] { BrowserOpener::open(address); }).detach();
}

// A program without a GUI application (a test of the bus alone) has no clipboard.
void SystemClipboard::clear() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace lanternfig
