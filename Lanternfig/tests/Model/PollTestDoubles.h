#pragma once

// Stand-ins for the poll loop's replaceable parts: a clock the test moves, a
// scheduler the test fires, a scanner that plays a script (and can hold a
// scan until the test lets it go), a Companion with a fixed answer and a
// phone sync that records what it is given.
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Model/AppModel.h"
#include "Model/SyncHosting.h"
#include "Stopping/CompanionControlling.h"

namespace lanternfig::testing {

class ManualClock {
public:
    Timestamp now() const {
        std::lock_guard guard(lock_);
        return now_;
    }
    void set(Timestamp time) {
        std::lock_guard guard(lock_);
        now_ = time;
    }
    void advance(double seconds) {
        std::lock_guard guard(lock_);
        now_ = now_ + seconds;
    }

private:
    mutable std::mutex lock_;
    Timestamp now_ = Timestamp::fromSeconds(1'800'000'000);
};

class ManualScheduler final : public PollScheduling {
public:
    void after(double seconds, QObject*, std::function<void()> action) override {
        delays.push_back(seconds);
        pending.push_back(std::move(action));
    }
    // Runs the oldest scheduled tick.
    void fireNext() {
        if (pending.empty()) throw std::logic_error("nothing scheduled");
        auto action = std::move(pending.front());
        pending.pop_front();
        action();
    }

    // Runs the tick scheduled last; earlier ones may have gone stale.
    void fireLatest() {
        if (pending.empty()) throw std::logic_error("nothing scheduled");
        auto action = std::move(pending.back());
        pending.clear();
        action();
    }

    std::vector<double> delays;
    std::deque<std::function<void()>> pending;
};

// Plays one entry per scan; nothing left repeats the last one. A failure
// entry throws as an unreadable socket table does.
class ScriptedScanner {
public:
    using Entry = std::optional<std::vector<Server>>;

    void push(Entry entry) {
        std::lock_guard guard(lock_);
        script_.push_back(std::move(entry));
    }
    // Scans wait until `release` while held.
    void hold() {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits (really: the scan runs on another thread) until a held scan started.
    bool waitUntilScanning() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return waiting_ > 0; });
    }
    int scans() const {
        std::lock_guard guard(lock_);
        return scans_;
    }
    // Runs while a scan happens, on the worker thread.
    std::function<void()> duringScan;

    std::vector<Server> scan() {
        std::unique_lock guard(lock_);
        ++scans_;
        ++waiting_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return !held_; });
        --waiting_;
        Entry entry = script_.empty() ? last_ : script_.front();
        if (!script_.empty()) script_.pop_front();
        last_ = entry;
        guard.unlock();
        if (duringScan) duringScan();
        if (!entry) throw std::runtime_error("socket table unreadable");
        return *entry;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Entry> script_;
    Entry last_ = std::vector<Server>{};
    bool held_ = false;
    int waiting_ = 0;
    int scans_ = 0;
};

class FixedCompanion final : public CompanionControlling {
public:
    explicit FixedCompanion(CompanionAvailability answer) : answer(std::move(answer)) {}

    void status(QObject* receiver, StatusDone done) override {
        ++statusRequests;
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done), answer = answer] { done(answer); }, Qt::QueuedConnection);
    }
    void kill(const std::string&, bool, QObject* receiver, KillDone done) override {
        if (holdKills) {
            heldKills.push_back({receiver, std::move(done)});
            return;
        }
        QMetaObject::invokeMethod(
            receiver, [done = std::move(done)] { done(CompanionFailure::notInstalled()); }, Qt::QueuedConnection);
    }
    // Answers the oldest held stop request.
    void answerHeldKill(const CompanionKillAnswer& killAnswer) {
        auto [receiver, done] = std::move(heldKills.front());
        heldKills.pop_front();
        if (receiver) done(killAnswer);
    }

    CompanionAvailability answer;
    int statusRequests = 0;
    // Stop requests wait for answerHeldKill, as a Companion still watching the port would.
    bool holdKills = false;
    std::deque<std::pair<QPointer<QObject>, KillDone>> heldKills;
};

class RecordingSync final : public SyncHosting {
public:
    void start() override {
        ++starts;
        host = true;
    }
    void startAtLaunch() override {
        ++launchStarts;
        start();
    }
    void launchWithoutRemoteAccess() override { ++launchesWithoutRemoteAccess; }
    bool hasHost() const override { return host; }
    void publish(const std::vector<Server>& servers, bool canStop) override { published.push_back({servers, canStop}); }

    int launchStarts = 0;
    int launchesWithoutRemoteAccess = 0;

    bool host = false;
    int starts = 0;
    std::vector<std::pair<std::vector<Server>, bool>> published;
};

}  // namespace lanternfig::testing
