#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lanternfig {

// What every button of the panels shares, from the pointer and the keyboard:
// hovered, pressed, a click, and whether the keyboard gave it the focus (the
// only focus that draws a ring). A plain item, so a panel of buttons loads
// no control library: the panels open and close all day, and every QML
// module they import stays in the process once loaded.
//
// A click is a left press released over the item; Space presses and its
// release clicks; Return and Enter click at once. The pointer never takes
// the focus (a click does not leave a ring behind); Tab does.
class Pressable : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER text_ NOTIFY textChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)
    Q_PROPERTY(bool visualFocus READ visualFocus NOTIFY visualFocusChanged)

public:
    explicit Pressable(QQuickItem* parent = nullptr);

    bool hovered() const { return hovered_; }
    bool pressed() const { return pointerPress_ || keyPress_; }
    bool visualFocus() const { return visualFocus_; }

    // A click as the user's: what an assistive tool's press action calls.
    Q_INVOKABLE void click();

signals:
    void textChanged();
    void hoveredChanged();
    void pressedChanged();
    void visualFocusChanged();
    void clicked();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void setHovered(bool on);
    void setPressed(bool pointer, bool key);
    void setVisualFocus(bool on);

    QString text_;
    bool hovered_ = false;
    bool pointerPress_ = false;
    bool keyPress_ = false;
    bool visualFocus_ = false;
};

}  // namespace lanternfig
