#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <list>
#include <memory>

#include "Support/UniqueFd.h"

class QSocketNotifier;
class QTimer;

namespace lanternfig {

// How a second launch asks the running Companion to show its window: a local
// socket in the Companion's private folder that takes one line, "show", from
// processes of the same user and answers "shown" once the window is up.
//
// Whoever connects can hold only a little of the Companion: at most
// `maxConnections` at once (the oldest goes first) and each for `idleTimeout`
// at most. Running out of descriptors pauses accepting for a moment instead of
// ending the listener, so its socket file stays until close().
class WindowChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int maxConnections = 4;
    static constexpr std::chrono::milliseconds idleTimeout{2000};
    static constexpr std::chrono::milliseconds acceptPause{100};

    explicit WindowChannel(QObject* parent = nullptr);
    ~WindowChannel() override;

    // Listens at `path`, replacing what an earlier run left there (the caller
    // holds the instance lock, so nobody else serves it). False on failure.
    bool listen(const std::filesystem::path& path);
    // Stops listening and removes the socket file.
    void close();

    // Connections held now.
    int connectionCount() const { return static_cast<int>(connections_.size()); }

    // The client's side, for a second launch: asks the instance behind `path`
    // for its window, retrying while that instance is still setting up, and
    // gives up after `patience`. True once the window was shown.
    static bool askToShow(const std::filesystem::path& path, std::chrono::milliseconds patience);
    // A second launch's patience, as the tray application's (a quick answer
    // or a word that none came), and its pause between tries, short against
    // an instance that is only starting to listen.
    static constexpr std::chrono::milliseconds askPatience{1500};
    static constexpr std::chrono::milliseconds askRetryPause{50};

signals:
    void showRequested();

private:
    struct Connection;
    using Connections = std::list<std::unique_ptr<Connection>>;

    void acceptPending();
    void readFrom(Connections::iterator connection);
    void drop(Connections::iterator connection);
    void dropIdle();

    std::filesystem::path path_;
    UniqueFd listener_;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* resume_ = nullptr;
    QTimer* idle_ = nullptr;
    Connections connections_;  // oldest first
};

}  // namespace lanternfig
