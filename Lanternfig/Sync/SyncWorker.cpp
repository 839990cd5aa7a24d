#include "Sync/SyncWorker.h"

#include <cstdio>
#include <exception>

namespace lanternfig {

SyncWorker::SyncWorker(QObject* receiver)
    // One thread runs the context, and asio is told so: it then spares the
    // hand-offs between threads it would otherwise prepare for.
    : receiver_(receiver), io_(1), work_(asio::make_work_guard(io_)), thread_([this] {
          for (;;) {
              try {
                  io_.run();
                  std::lock_guard guard(doneLock_);
                  done_ = true;
                  doneChanged_.notify_all();
                  return;
              } catch (const std::exception& error) {
                  // A handler that throws must not end the thread the host lives on.
                  std::fprintf(stderr, "phone sync: a task failed: %s\n", error.what());
              }
          }
      }) {}

SyncWorker::~SyncWorker() { finish(std::chrono::milliseconds(0)); }

void SyncWorker::finish(std::chrono::milliseconds limit) {
    work_.reset();
    {
        std::unique_lock guard(doneLock_);
        doneChanged_.wait_for(guard, limit, [this] { return done_; });
    }
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

void SyncWorker::report(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "phone sync: an operation of the host failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "phone sync: an operation of the host failed\n");
    }
}

}  // namespace lanternfig
