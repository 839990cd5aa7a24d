/*
 * Turns a scan time into label text: both setters end in tick(), which rebuilds the text from the
 * clock, and the timer repeats that only while a date is held.
 */
#include "UpdatedLabelModel.h"

#include "Monitoring/AgeTexts.h"

namespace lanternfig {

UpdatedLabelModel::UpdatedLabelModel(Clock clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {
    timer_.setInterval(ageRedrawInterval);
    connect(&timer_, &QTimer::timeout, this, &UpdatedLabelModel::tick);
}

void UpdatedLabelModel::setScanTime(double milliseconds) {
    setDate(milliseconds > 0 ? std::optional(Timestamp::fromMilliseconds(milliseconds)) : std::nullopt);
}

void UpdatedLabelModel::setDate(std::optional<Timestamp> date) {
    date_ = date;
    if (date_) {
        timer_.start();
    } else {
        timer_.stop();
    }
    tick();
}

void UpdatedLabelModel::tick() {
    const QString next = date_ ? "Updated " + QString::fromStdString(relativeAgeText(*date_, clock_())) : QString();
    // Without this, timeouts would wake the bindings even when the wording stays the same.
    if (next == text_) return;
    text_ = next;
    emit textChanged();
}

}  // namespace lanternfig
