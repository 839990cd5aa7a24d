/*
 * Serves small draws by copying from a 1024-byte buffer per thread, refilled whole when too little
 * is left or the process-wide fork counter has moved.
 */
#include "Sync/Crypto/RandomPool.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace lanternfig::RandomPool {
namespace {

std::atomic<std::uint64_t> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

bool direct(std::uint8_t* out, std::size_t count) {
    // RAND_bytes takes its length as an int, so a larger count fails here instead of being
    // narrowed.
    return count <= INT_MAX && RAND_bytes(out, static_cast<int>(count)) == 1;
}

class Pool {
public:
    Pool() {
        // Registered once per process; only the child handler is set, since the parent may go on
        // using its own pool.
        static const bool registered = ::pthread_atfork(nullptr, nullptr, noteFork) == 0;
        registered_ = registered;
    }

    bool draw(std::uint8_t* out, std::size_t count) {
        // Without the fork handler every value is drawn on its own.
        if (!registered_ || count > pool_.size()) return direct(out, count);
        const std::uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
        // A remainder too short for the draw is dropped: with next_ at 1020, a 12-byte draw finds
        // 4 bytes and refills.
        if (pool_.size() - next_ < count || generation != generation_) {
            if (!direct(pool_.data(), pool_.size())) {
                // Marks the pool empty, so the next draw tries a refill again.
                next_ = pool_.size();
                return false;
            }
            next_ = 0;
            generation_ = generation;
        }
        std::memcpy(out, pool_.data() + next_, count);
        OPENSSL_cleanse(pool_.data() + next_, count);
        next_ += count;
        return true;
    }

private:
    std::array<std::uint8_t, 1024> pool_{};
    std::size_t next_ = pool_.size();
    std::uint64_t generation_ = 0;
    bool registered_ = false;
};

}  // namespace

bool draw(std::uint8_t* out, std::size_t count) {
    thread_local Pool pool;
    return pool.draw(out, count);
}

}  // namespace lanternfig::RandomPool
