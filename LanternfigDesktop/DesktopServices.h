#pragma once

#include <QString>
#include <QUrl>

namespace lanternfig {

// What the views' actions reach outside the program (the rows, the widget):
// the one browser opener and the one clipboard; tests hand in fakes.

// Opens an address in the user's default browser.
class UrlOpening {
public:
    virtual ~UrlOpening() = default;
    virtual void open(const QUrl& url) = 0;
};

// The desktop's clipboard.
class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    virtual void clear() = 0;
    virtual void setText(const QString& text) = 0;
};

// Through the core's BrowserOpener (xdg-open from an argument list), on a
// thread of its own so the views never wait for the browser; refuses
// anything but http and https, so a stored address can never start another
// program.
class DesktopUrlOpener final : public UrlOpening {
public:
    void open(const QUrl& url) override;
};

// The general clipboard of the session.
class SystemClipboard final : public ClipboardWriting {
public:
    void clear() override;
    void setText(const QString& text) override;
};

}  // namespace lanternfig
