/*
 * Reads the system clock as fractional seconds; that clock can be set, so a later reading may be
 * smaller.
 */
#include "Support/Timestamp.h"

#include <chrono>

namespace lanternfig {

Timestamp Timestamp::now() {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return Timestamp{static_cast<double>(ns) / 1e9};
}

}  // namespace lanternfig
