/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they stand in
 * lanternfig beside the types they print, not in lanternfig::testing.
 */
#pragma once

// Readable failure messages for stop results instead of raw bytes.
#include <ostream>

#include "Companion/KillReport.h"
#include "Companion/ProcessSignal.h"

namespace lanternfig {

inline void PrintTo(const KillReport::Result& result, std::ostream* out) {
    // Indexed by the numeric value of result.kind, so the names must keep the order of the
    // enumerators, with values from 0 to 6.
    static const char* const kinds[] = {"terminated", "respawned",        "stillRunning", "refused",
                                        "stale",      "permissionDenied", "failed"};
    *out << kinds[static_cast<int>(result.kind)];
    if (!result.text.empty()) *out << "(\"" << result.text << "\")";
    if (result.newServer) *out << "(pid " << result.newServer->process.pid << " on " << result.newServer->endpoint.port << ")";
}

inline void PrintTo(const SignalAttempt& attempt, std::ostream* out) {
    *out << "errno " << attempt.errorNumber;
    if (attempt.changed) *out << ", changed: " << *attempt.changed;
}

}  // namespace lanternfig
