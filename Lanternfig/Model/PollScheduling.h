#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace lanternfig {

// When the next poll pass runs. Injected, so tests step through the loop
// without waiting.
class PollScheduling {
public:
    virtual ~PollScheduling() = default;
    // Runs `action` on the GUI thread after `seconds`, unless `context` is gone by then.
    virtual void after(double seconds, QObject* context, std::function<void()> action) = 0;
};

// The real one: a single-shot timer on the GUI thread.
class TimerScheduler final : public PollScheduling {
public:
    void after(double seconds, QObject* context, std::function<void()> action) override;
};

}  // namespace lanternfig
