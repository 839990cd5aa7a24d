/*
 * Clears the process's dumpable flag, and sets it again while an Inspectable object lives. A count
 * under a mutex lets overlapping scopes share one opening.
 */
#include "Support/ProcessGuard.h"

#include <sys/prctl.h>

#include <mutex>

namespace lanternfig {

namespace {

std::mutex guardLock;
int openings = 0;
bool reclose = false;

}  // namespace

void ProcessGuard::forbidAttaching() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

ProcessGuard::Inspectable::Inspectable() {
    std::lock_guard guard(guardLock);
    if (openings == 0) {
        // Remembered so the last scope restores 0 only if it was found.
        reclose = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        if (reclose) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    }
    ++openings;
}

ProcessGuard::Inspectable::~Inspectable() {
    std::lock_guard guard(guardLock);
    if (--openings == 0 && reclose) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace lanternfig
