/*
 * Queues each job as an event to an object that lives on the thread.
 */
#include "Model/WorkerThread.h"

namespace lanternfig {

WorkerThread::WorkerThread(const QString& name) : context_(new QObject) {
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    thread_.start();
}

WorkerThread::~WorkerThread() {
    thread_.quit();
    thread_.wait();
    // Only after wait(), when no job can still be using it.
    delete context_;
}

void WorkerThread::run(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

}  // namespace lanternfig
