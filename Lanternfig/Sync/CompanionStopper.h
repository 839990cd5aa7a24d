#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "Companion/CompanionAnswers.h"
#include "Sync/SyncCoreHeaders.h"

namespace lanternfig {

class CompanionControlling;

// Carries out a phone's validated stop through the Companion client. The
// client answers on the GUI thread, so the request is started there (through
// `receiver`'s queue) and the answer is handed back to the host's coroutine
// on the host's own executor. While `receiver` is gone the stop answers that
// stopping is unavailable rather than leaving the phone's command hanging.
class CompanionStopper final : public RemoteStopper {
public:
    static constexpr const char* timedOutText = "Stopping didn't answer in time.";
    static constexpr const char* unavailableText = "Stopping servers isn't available on this computer right now.";

    CompanionStopper(std::shared_ptr<CompanionControlling> companion, QObject* receiver)
        : companion_(std::move(companion)), receiver_(receiver) {}

    // The answer a phone gets for what the Companion said.
    static Answer answerFor(const CompanionKillAnswer& answer);

    asio::awaitable<Answer> stop(std::string serverID, bool force) override;

private:
    std::shared_ptr<CompanionControlling> companion_;
    QPointer<QObject> receiver_;
};

}  // namespace lanternfig
