/*
 * A single-shot timer ends each notice by calling show with an empty text.
 */
#include "ActionNotice.h"

namespace lanternfig {

ActionNotice::ActionNotice(int durationMs, QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(durationMs);
    connect(&timer_, &QTimer::timeout, this, &ActionNotice::clear);
}

void ActionNotice::show(const QString& text) {
    if (text.isEmpty()) {
        timer_.stop();
    } else {
        timer_.start();
    }
    // A repeated text has restarted the timer by here, yet emits nothing.
    if (text == text_) return;
    text_ = text;
    emit changed();
}

}  // namespace lanternfig
