#include "Pressable.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace lanternfig {

Pressable::Pressable(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setActiveFocusOnTab(true);
}

void Pressable::click() {
    if (isEnabled()) emit clicked();
}

void Pressable::hoverEnterEvent(QHoverEvent* event) {
    setHovered(true);
    event->accept();
}

// After a press dragged away and released, the scene may still count the
// pointer as over the item: its return comes as a move, not an enter.
void Pressable::hoverMoveEvent(QHoverEvent* event) {
    setHovered(true);
    event->accept();
}

void Pressable::hoverLeaveEvent(QHoverEvent* event) {
    setHovered(false);
    event->accept();
}

void Pressable::mousePressEvent(QMouseEvent* event) {
    setPressed(true, keyPress_);
    event->accept();
}

// A press dragged off the item is no longer a press (releasing there does
// nothing); dragged back, it is again. The press holds the pointer, so no
// hover events come meanwhile: the moves say where the pointer is.
void Pressable::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = contains(event->position());
    setHovered(inside);
    setPressed(inside, keyPress_);
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicks = pointerPress_ && contains(event->position());
    setHovered(contains(event->position()));
    setPressed(false, keyPress_);
    event->accept();
    if (clicks) emit clicked();
}

void Pressable::mouseUngrabEvent() { setPressed(false, keyPress_); }

void Pressable::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        if (!event->isAutoRepeat()) setPressed(pointerPress_, true);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit clicked();
        return;
    default:
        // Arrows, Escape and the rest belong to the view around the button.
        event->ignore();
    }
}

void Pressable::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || !keyPress_) return;
    setPressed(pointerPress_, false);
    emit clicked();
}

void Pressable::focusInEvent(QFocusEvent* event) {
    QQuickItem::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void Pressable::focusOutEvent(QFocusEvent* event) {
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
    setPressed(pointerPress_, false);
}

// A button that goes disabled or hidden under the pointer or mid-press gets
// no leave or release: it would stay lit.
void Pressable::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if ((change == ItemEnabledHasChanged || change == ItemVisibleHasChanged) && !data.boolValue) {
        setHovered(false);
        setPressed(false, false);
    }
}

void Pressable::setHovered(bool on) {
    if (hovered_ == on) return;
    hovered_ = on;
    emit hoveredChanged();
}

void Pressable::setPressed(bool pointer, bool key) {
    const bool was = pressed();
    pointerPress_ = pointer;
    keyPress_ = key;
    if (pressed() != was) emit pressedChanged();
}

void Pressable::setVisualFocus(bool on) {
    if (visualFocus_ == on) return;
    visualFocus_ = on;
    emit visualFocusChanged();
}

}  // namespace lanternfig
