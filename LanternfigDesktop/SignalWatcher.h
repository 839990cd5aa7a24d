#pragma once

#include <QObject>

#include "Support/UniqueFd.h"

class QSocketNotifier;

namespace lanternfig {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so the
// program ends through its normal shutdown (and removes its socket file)
// instead of dying in the middle of something.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Blocks the three signals for the calling thread and every thread it
    // starts later. Call first thing in main, before any thread exists.
    static void blockTerminationSignals();
    // Undoes the block for this thread, for when no watcher could be made:
    // the signals then end the program the ordinary way.
    static void unblockTerminationSignals();

    // Watches the blocked signals through a signalfd. Check isWatching().
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return static_cast<bool>(fd_); }

signals:
    void terminationRequested(int signal);

private:
    void drain();

    UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace lanternfig
