#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace lanternfig::testing {

// Runs the event loop until `done` holds or `seconds` pass; whether it holds.
template <typename Condition>
bool processEventsUntil(Condition done, int seconds = 20) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

}  // namespace lanternfig::testing
