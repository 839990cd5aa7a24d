#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>

class QLocalServer;

namespace lanternfig {

// How a second launch asks the running Companion to show its window: a local
// socket in the Companion's private folder that takes one line, "show", from
// processes of the same user and answers "shown" once the window is up.
class WindowChannel : public QObject {
    Q_OBJECT
public:
    explicit WindowChannel(QObject* parent = nullptr);
    ~WindowChannel() override;

    // Listens at `path`, replacing what an earlier run left there (the caller
    // holds the instance lock, so nobody else serves it). False on failure.
    bool listen(const std::filesystem::path& path);
    // Stops listening and removes the socket file.
    void close();

    // The client's side, for a second launch: asks the instance behind `path`
    // for its window, retrying while that instance is still setting up, and
    // gives up after `patience`. True once the window was shown.
    static bool askToShow(const std::filesystem::path& path, std::chrono::milliseconds patience);

signals:
    void showRequested();

private:
    void serve();

    QLocalServer* server_ = nullptr;
};

}  // namespace lanternfig
