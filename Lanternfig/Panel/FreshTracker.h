#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lanternfig {

// Which rows a panel highlights as new: a server that turns up while the
// panel shows is fresh for 2.5 s; the servers there when the panel first
// showed are never highlighted, and an id seen once never flashes again.
class FreshTracker : public QObject {
    Q_OBJECT

public:
    // Runs `action` once after `seconds`, unless `context` is gone by then.
    using Schedule = std::function<void(double seconds, QObject* context, std::function<void()> action)>;

    static constexpr double highlightSeconds = 2.5;

    // `schedule` defaults to a single-shot Qt timer.
    explicit FreshTracker(Schedule schedule = {}, QObject* parent = nullptr);

    const std::set<std::string>& freshIDs() const { return fresh_; }
    bool isTracking() const { return known_.has_value(); }

    // The panel showed: start tracking with what is listed now, once a scan finished.
    void seed(const std::vector<std::string>& ids, bool hasScanned);
    // The listed ids changed.
    void mark(const std::vector<std::string>& ids, bool hasScanned);

signals:
    void freshChanged();

private:
    Schedule schedule_;
    std::optional<std::set<std::string>> known_;
    std::set<std::string> fresh_;
};

}  // namespace lanternfig
