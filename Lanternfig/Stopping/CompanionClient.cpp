/*
 * Runs each question to the Companion as a task on the client's own thread pool and brings the
 * answer back to the GUI thread. Both public calls go through runOffThread, which takes a blocking
 * exchange and a callback, posts the result to this object and calls back only if the receiver
 * still lives.
 */
#include "CompanionClient.h"

#include <QPointer>

#include "Companion/CompanionExchange.h"

namespace lanternfig {

CompanionClient::CompanionClient(CompanionConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    pool_.setMaxThreadCount(threadCount);
    pool_.setObjectName(QStringLiteral("CompanionClient"));
}

// Tasks capture `this`, so they must all end before any member or the QObject base goes. Answers
// they queued are discarded with this object.
CompanionClient::~CompanionClient() { pool_.waitForDone(); }

template <typename Answer>
void CompanionClient::runOffThread(QObject* receiver, std::function<Answer()> exchange,
                                   std::function<void(const Answer&)> done) {
    // The guard is made and read on this thread only; the worker posts the
    // answer to this client, which outlives every task of its pool.
    QPointer<QObject> guard(receiver);
    pool_.start([this, guard, exchange = std::move(exchange), done = std::move(done)] {
        Answer answer = exchange();
        QMetaObject::invokeMethod(
            this,
            [guard, done, answer = std::move(answer)] {
                if (guard) done(answer);
            },
            Qt::QueuedConnection);
    });
}

void CompanionClient::status(QObject* receiver, StatusDone done) {
    // The connection is copied into the task, so the worker never reads a member of this object.
    runOffThread<CompanionAvailability>(
        receiver, [connection = connection_] { return CompanionExchange::status(connection); }, std::move(done));
}

void CompanionClient::kill(const std::string& serverID, bool force, QObject* receiver, KillDone done) {
    runOffThread<CompanionKillAnswer>(
        receiver,
        [connection = connection_, serverID, force] { return CompanionExchange::kill(connection, serverID, force); },
        std::move(done));
}

}  // namespace lanternfig
