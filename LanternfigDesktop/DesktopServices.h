#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace lanternfig {

// What the views' actions reach outside the program (the rows, the widget):
// the one browser opener and the one clipboard; tests hand in fakes.

// Opens an address in the user's default browser.
class UrlOpening {
public:
    // Runs later on the thread that asked, once the opener has answered:
    // with an empty text when the address opened, else the sentence that
    // says what failed. Whoever passes it guards its own lifetime.
    using Done = std::function<void(const QString& failure)>;

    virtual ~UrlOpening() = default;
    virtual void open(const QUrl& url, Done done = {}) = 0;
};

// The desktop's clipboard.
class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
};

// Through the core's BrowserOpener (xdg-open from an argument list), on a
// thread of its own so the views never wait for the browser; its answer
// comes back through the asking thread's event loop. Refuses anything but
// http and https, so a stored address can never start another program.
class DesktopUrlOpener final : public UrlOpening {
public:
    void open(const QUrl& url, Done done = {}) override;
};

// The general clipboard of the session.
class SystemClipboard final : public ClipboardWriting {
public:
    void clear() override;
    void setText(const QString& text) override;
};

}  // namespace lanternfig
