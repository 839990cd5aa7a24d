#include "Support/MemoryReturn.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Support/TrimSchedule.h"

namespace lanternfig::MemoryReturn {
namespace {

struct Trimmer {
    std::mutex mutex;
    std::condition_variable wake;
    TrimSchedule schedule{threshold, settle, minInterval};
    std::optional<TrimSchedule::Clock::time_point> due;
    bool started = false;
    std::size_t done = 0;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return due.has_value(); });
            // Nothing moves the time while a trim waits: a wake before it only waits again.
            const auto at = *due;
            wake.wait_until(lock, at, [] { return false; });
            lock.unlock();
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
            lock.lock();
            schedule.trimmed(TrimSchedule::Clock::now());
            due.reset();
            ++done;
        }
    }
};

// Never destroyed: a thread may release while the process exits.
Trimmer& trimmer() {
    static auto* instance = new Trimmer;
    return *instance;
}

}  // namespace

void released(std::size_t bytes) {
    Trimmer& t = trimmer();
    std::lock_guard lock(t.mutex);
    auto at = t.schedule.released(bytes, TrimSchedule::Clock::now());
    if (!at) return;
    t.due = *at;
    if (!t.started) {
        try {
            std::thread([&t] { t.run(); }).detach();
            t.started = true;
        } catch (const std::system_error&) {
            // No thread to be had: the memory stays with the allocator.
            t.schedule.trimmed(TrimSchedule::Clock::now());
            t.due.reset();
            return;
        }
    }
    t.wake.notify_one();
}

std::size_t trims() {
    Trimmer& t = trimmer();
    std::lock_guard lock(t.mutex);
    return t.done;
}

}  // namespace lanternfig::MemoryReturn
