#include "Model/PollScheduling.h"

#include <QTimer>

#include "TimerDelay.h"

namespace lanternfig {

void TimerScheduler::after(double seconds, QObject* context, std::function<void()> action) {
    // A coarse timer: a poll that runs a few milliseconds late costs nothing,
    // and letting the system batch wake-ups keeps the idle application cheap.
    QTimer::singleShot(TimerDelay::of(seconds), Qt::CoarseTimer, context, std::move(action));
}

}  // namespace lanternfig
