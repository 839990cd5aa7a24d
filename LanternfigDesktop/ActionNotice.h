#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace lanternfig {

// A short answer shown where the user acted ("Copied", why an address did
// not open): a text, empty while nothing shows, that clears itself
// `durationMs` after it was last shown. Showing it again restarts the wait.
class ActionNotice : public QObject {
    Q_OBJECT
public:
    explicit ActionNotice(int durationMs, QObject* parent = nullptr);

    const QString& text() const { return text_; }
    bool shown() const { return !text_.isEmpty(); }
    // An empty text clears the notice.
    void show(const QString& text);
    void clear() { show({}); }

signals:
    void changed();

private:
    QString text_;
    QTimer timer_;
};

}  // namespace lanternfig
