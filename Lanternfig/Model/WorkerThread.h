#pragma once

#include <QThread>

#include <functional>

namespace lanternfig {

// A thread of the application's own that runs jobs one after another, in the
// order they were handed over. Blocking work (scans, probes, file writes)
// goes here instead of the GUI thread or Qt's shared pool, where a slow probe
// would hold up unrelated work.
class WorkerThread {
public:
    explicit WorkerThread(const QString& name);
    // Finishes the job in progress and drops the ones not started.
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // `job` must not throw.
    void run(std::function<void()> job);

private:
    QThread thread_;
    QObject* context_;
};

}  // namespace lanternfig
