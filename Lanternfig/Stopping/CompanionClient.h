#pragma once

#include <QObject>
#include <QThreadPool>

#include "Companion/CompanionConnection.h"
#include "CompanionControlling.h"

namespace lanternfig {

// The application's client of the Companion: each question is one blocking
// socket exchange (1.5 s for a status, 20 s for a stop) on a pool of its own
// threads, so the GUI thread never waits and a pending stop never delays a
// status request. Qt's global pool is not used: it has as many threads as
// cores, two on a small machine, which two slow stops would fill.
//
// Lives on the GUI thread; answers are delivered there.
class CompanionClient : public QObject, public CompanionControlling {
    Q_OBJECT
public:
    // Stops and status requests in flight at once before a new one queues.
    static constexpr int threadCount = 8;

    explicit CompanionClient(CompanionConnection connection, QObject* parent = nullptr);
    // Waits for the exchanges in flight, each bounded by its deadline; their
    // answers are dropped.
    ~CompanionClient() override;

    const CompanionConnection& connection() const { return connection_; }

    void status(QObject* receiver, StatusDone done) override;
    void kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) override;

private:
    template <typename Answer>
    void runOffThread(QObject* receiver, std::function<Answer()> exchange, std::function<void(const Answer&)> done);

    CompanionConnection connection_;
    QThreadPool pool_;
};

}  // namespace lanternfig
