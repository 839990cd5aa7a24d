#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

#include "Support/UniqueFd.h"

namespace lanternfig {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread the watcher
// belongs to (the GUI thread), so the program ends through its normal
// shutdown (and removes its socket file) instead of dying in the middle of
// something. The signals are read on a thread of the watcher's own, so one
// that comes while the GUI thread is busy or blocked (an X server that does
// not answer, a long layout) is still seen at once.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Blocks the three signals for the calling thread and every thread it
    // starts later. Call first thing in main, before any thread exists.
    static void blockTerminationSignals();
    // Undoes the block for this thread, for when no watcher could be made:
    // the signals then end the program the ordinary way.
    static void unblockTerminationSignals();

    // Watches the blocked signals through a signalfd. Check isWatching(). May
    // be made before the application object: a signal that comes before the
    // event loop runs is handed over once it does.
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return static_cast<bool>(fd_); }

    // For a program with nothing to do at its end: when the process still
    // runs `patience` after a termination signal (its GUI thread did not get
    // to end it), the watcher's thread ends it, with status 0.
    void endProcessWithin(std::chrono::milliseconds patience);

signals:
    void terminationRequested(int signal);

private:
    void watch();

    UniqueFd fd_;
    UniqueFd wake_;  // an eventfd: written when the watcher goes
    std::atomic<long long> patienceMilliseconds_{-1};
    std::thread thread_;
};

}  // namespace lanternfig
