#pragma once

#include <QMetaObject>
#include <QObject>

#include "Sync/SyncCoreHeaders.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace lanternfig {

// The thread the phone sync lives on: it runs the io context of the sync
// host and its transport, and the keyring calls, which can block for seconds
// (libsecret may wait on the desktop's keyring). Answers go back to the GUI
// thread through `receiver`'s event queue.
//
// The receiver must outlive the worker: its owner destroys the worker first,
// which stops the io context and joins the thread, so no answer can be
// posted to an object that is gone.
class SyncWorker {
public:
    explicit SyncWorker(QObject* receiver);
    ~SyncWorker();
    // Lets what is under way run out, for at most `limit`, then stops the io
    // context and joins the thread; what is still queued is dropped.
    void finish(std::chrono::milliseconds limit);
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;

    asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs `operation` there and hands its value to `done` on the receiver's
    // thread. An operation that throws is reported on standard error and
    // `done` is not called.
    template <typename T, typename Done>
    void await(asio::awaitable<T> operation, Done done) {
        asio::co_spawn(io_, std::move(operation), [this, done = std::move(done)](std::exception_ptr error, auto... value) mutable {
            if (error) return report(error);
            QMetaObject::invokeMethod(
                receiver_, [done = std::move(done), ... value = std::move(value)]() mutable { done(std::move(value)...); },
                Qt::QueuedConnection);
        });
    }

    // Runs blocking `work` there, `done` with its value on the receiver's
    // thread; when `work` throws, `failed` with what it said instead. Either
    // way the receiver hears back exactly once, so a caller waiting for the
    // answer is never left waiting.
    template <typename Work, typename Done, typename Failed>
    void run(Work work, Done done, Failed failed) {
        asio::post(io_, [this, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
            std::optional<decltype(work())> value;
            std::string failure;
            try {
                value.emplace(work());
            } catch (const std::exception& error) {
                failure = error.what();
            } catch (...) {
                failure = "an unknown error";
            }
            if (!value) {
                QMetaObject::invokeMethod(
                    receiver_, [failed = std::move(failed), failure = std::move(failure)]() mutable { failed(failure); },
                    Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                receiver_, [done = std::move(done), value = std::move(*value)]() mutable { done(std::move(value)); },
                Qt::QueuedConnection);
        });
    }

private:
    static void report(std::exception_ptr error);

    QObject* receiver_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace lanternfig
