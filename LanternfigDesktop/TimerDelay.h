#pragma once

#include <chrono>

// How the Qt programs hand a delay in the core's unit (seconds, a double) to
// a Qt timer (whole milliseconds in an int): rounded up, so a timer never
// fires before the time it was asked for; a negative delay or one that is
// not a number is no delay; one longer than a timer holds (about 24.8 days)
// is the longest it holds.
namespace lanternfig::TimerDelay {

std::chrono::milliseconds of(double seconds);

}  // namespace lanternfig::TimerDelay
