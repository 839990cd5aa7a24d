#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "Support/Timestamp.h"

namespace lanternfig {

// "Updated 5s ago": the age of the last finished scan, redrawn once a
// second whether or not a new scan came, from an injected clock.
class UpdatedLabelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Milliseconds since 1970 of the last scan; 0 or less before the first.
    Q_PROPERTY(double scanTime READ scanTime WRITE setScanTime NOTIFY textChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    using Clock = std::function<Timestamp()>;

    explicit UpdatedLabelModel(QObject* parent = nullptr) : UpdatedLabelModel(&Timestamp::now, parent) {}
    UpdatedLabelModel(Clock clock, QObject* parent = nullptr);

    double scanTime() const { return date_ ? date_->millisecondsSince1970() : 0; }
    void setScanTime(double milliseconds);
    void setDate(std::optional<Timestamp> date);
    // Empty until there is a scan.
    QString text() const { return text_; }
    bool ticking() const { return timer_.isActive(); }

    // One redraw against the clock; the timer calls it every second.
    void tick();

signals:
    void textChanged();

private:
    Clock clock_;
    std::optional<Timestamp> date_;
    QString text_;
    QTimer timer_;
};

}  // namespace lanternfig
