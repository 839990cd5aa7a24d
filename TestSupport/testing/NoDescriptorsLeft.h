#pragma once

// For as long as it lives, this process can open no further descriptor:
// every free number is taken by a copy of one, and the limit sits just above
// the highest. Only system calls that need no descriptor may run meanwhile,
// so nothing is printed until it is gone. The sanitizers' own checks need
// descriptors, so their builds cannot run such a test (`available()`);
// the vptr check's memory probe and the symbolizer are two of them.
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "Support/UniqueFd.h"
#include "testing/Sanitizers.h"

namespace lanternfig::testing {

class NoDescriptorsLeft {
public:
    static constexpr bool available() { return !underAddressSanitizer; }

    // `sample` is any open descriptor to copy.
    explicit NoDescriptorsLeft(int sample) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        for (;;) {
            UniqueFd fd(::dup(sample));
            if (!fd) break;
            filler_.push_back(std::move(fd));
            if (filler_.size() > 100'000) break;
        }
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(filler_.empty() ? sample + 1 : filler_.back().get() + 1);
        limited_ = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoDescriptorsLeft() {
        if (limited_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

    bool inForce() const { return limited_; }

private:
    rlimit saved_{};
    std::vector<UniqueFd> filler_;
    bool limited_ = false;
};

}  // namespace lanternfig::testing
