#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

namespace lanternfig {

// What the socket service reported since the window last took it: counts to
// add and the newest lines. Holds at most `lineLimit` lines however fast the
// reports come, so a flood of callers costs no memory while the GUI thread
// catches up.
class ActivityInbox {
public:
    struct Batch {
        int allowed = 0;
        int denied = 0;
        int stopped = 0;
        QStringList lines;  // newest first

        bool empty() const { return allowed == 0 && denied == 0 && stopped == 0 && lines.isEmpty(); }
    };

    explicit ActivityInbox(int lineLimit) : lineLimit_(lineLimit) {}

    // Any thread. True when this is the first report since the last take(),
    // so exactly one wake-up of the GUI thread is outstanding at a time. An
    // empty line only counts.
    bool add(int allowed, int denied, int stopped, const QString& line);
    // Everything reported so far; the inbox starts empty again.
    Batch take();

private:
    const int lineLimit_;
    std::mutex lock_;
    Batch pending_;
    std::deque<QString> lines_;  // oldest first
    bool announced_ = false;
};

}  // namespace lanternfig
