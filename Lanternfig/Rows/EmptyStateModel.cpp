/*
 * Stores how many servers are hidden and words it for the button, signalling only when the number
 * really changes.
 */
#include "EmptyStateModel.h"

namespace lanternfig {

void EmptyStateModel::setHiddenCount(int count) {
    if (count == hiddenCount_) return;
    hiddenCount_ = count;
    emit hiddenCountChanged();
}

QString EmptyStateModel::hiddenButtonText() const {
    return showsHiddenButton() ? QString::number(hiddenCount_) + " hidden by your settings" : QString();
}

}  // namespace lanternfig
