#include "DesktopServices.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPromise>

#include <system_error>
#include <thread>

#include "Shortcuts/BrowserOpener.h"

namespace lanternfig {

void DesktopUrlOpener::open(const QUrl& url, Done done) {
    // The worker touches nothing but the promise; the watcher lives on the
    // asking thread and hands the answer over there, however long the
    // browser takes and whoever is gone by then.
    auto* watcher = new QFutureWatcher<QString>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, url, done = std::move(done)] {
        // A worker that ended without an answer (it could not even start) did not open anything.
        const QString failure = watcher->future().resultCount() > 0
                                    ? watcher->result()
                                    : QStringLiteral("Couldn't open %1: no thread could be started for it.").arg(url.toString());
        watcher->deleteLater();
        if (done) done(failure);
    });
    QPromise<QString> promise;
    watcher->setFuture(promise.future());
    promise.start();
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    std::optional<Url> address = Url::parse(text);
    if (!address || !address->isWebAddress()) {
        // Refused here, without starting anything.
        promise.addResult(address ? QString::fromStdString(BrowserOpener::attempt(*address).failure)
                                  : QStringLiteral("Couldn't open %1: it is not a web address.").arg(url.toString()));
        promise.finish();
        return;
    }
    auto work = [promise = std::move(promise), address = std::move(*address)]() mutable {
        promise.addResult(QString::fromStdString(BrowserOpener::attempt(address).failure));
        promise.finish();
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        // The promise went with the thread that never ran: the watcher hears no answer.
    }
}

// A program without a GUI application (a test of the bus alone) has no clipboard.
void SystemClipboard::clear() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

void SystemClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace lanternfig
