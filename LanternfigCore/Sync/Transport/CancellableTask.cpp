/*
 * Turns a coroutine's outcome into the state that waiting threads read.
 */
#include "Sync/Transport/CancellableTask.h"

#include <asio/error.hpp>
#include <system_error>

namespace lanternfig {

void CancellableTask::State::end(std::exception_ptr error) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::system_error& failure) {
            if (failure.code() == asio::error::operation_aborted) error = nullptr;
        } catch (...) {
        }
    }
    {
        // Both fields change under the mutex `wait` checks `finished` with, so no waiter misses
        // the wake-up.
        std::lock_guard lock(mutex);
        finished = true;
        failure = error;
    }
    ended.notify_all();
}

}  // namespace lanternfig
