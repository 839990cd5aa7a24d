// The panels' buttons take the pointer and the keyboard themselves (no
// control library): which gestures click, which leave the button alone and
// reach the view around it, and when the focus ring is the keyboard's.
#include <QSignalSpy>

#include "testing/QuickFixture.h"

namespace lanternfig {
namespace {

// Buttons on a row, as in the panels: the row's context menu (right
// button) under them, the arrow keys moving between rows around them.
const QByteArray buttonView = R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 300; height: 160
    property int secondaryClicks: 0
    property int arrows: 0
    Item {
        anchors.fill: parent
        Keys.onDownPressed: arrows++
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: secondaryClicks++
        }
        PillButton { objectName: "button"; x: 40; y: 40; text: "Open" }
        PillButton { objectName: "other"; x: 160; y: 40; text: "Copy" }
    }
}
)";

class PressableView : public testing::QuickFixture {
public:
    // The gestures of the table below act through these.
    using QuickFixture::centreOf;
    using QuickFixture::click;
    using QuickFixture::press;
    using QuickFixture::release;
    QQuickWindow* view() const { return window.get(); }
    QPoint outside() const { return {250, 140}; }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
};

TEST_F(PressableView, WhatClicksAndWhatIsLeftToTheViewAround) {
    struct Case {
        const char* what;
        std::function<void(PressableView&, QQuickItem*)> gesture;
        int clicks;
        int secondaryClicks;
        int arrows;
    };
    const Case cases[] = {
        {"a click", [](PressableView& v, QQuickItem* b) { v.click(b); }, 1, 0, 0},
        {"released off the button",
         [](PressableView& v, QQuickItem* b) {
             v.press(b);
             QTest::mouseMove(v.view(), v.outside());
             QTest::mouseRelease(v.view(), Qt::LeftButton, Qt::NoModifier, v.outside());
         },
         0, 0, 0},
        {"dragged off and back",
         [](PressableView& v, QQuickItem* b) {
             v.press(b);
             QTest::mouseMove(v.view(), v.outside());
             QTest::mouseMove(v.view(), v.centreOf(b));
             v.release(b);
         },
         1, 0, 0},
        {"a right click goes to the view's menu",
         [](PressableView& v, QQuickItem* b) {
             QTest::mouseClick(v.view(), Qt::RightButton, Qt::NoModifier, v.centreOf(b));
         },
         0, 1, 0},
        {"Space", [](PressableView& v, QQuickItem* b) { b->forceActiveFocus(); v.key(Qt::Key_Space); }, 1, 0, 0},
        {"Return", [](PressableView& v, QQuickItem* b) { b->forceActiveFocus(); v.key(Qt::Key_Return); }, 1, 0, 0},
        {"Enter", [](PressableView& v, QQuickItem* b) { b->forceActiveFocus(); v.key(Qt::Key_Enter); }, 1, 0, 0},
        {"an arrow moves between rows",
         [](PressableView& v, QQuickItem* b) { b->forceActiveFocus(); v.key(Qt::Key_Down); }, 0, 0, 1},
        {"disabled",
         [](PressableView& v, QQuickItem* b) {
             b->setEnabled(false);
             v.click(b);
             b->forceActiveFocus();
             v.key(Qt::Key_Space);
         },
         0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(load(buttonView));
        QQuickItem* button = item("button");
        QSignalSpy clicked(button, SIGNAL(clicked()));
        c.gesture(*this, button);
        settle();
        EXPECT_EQ(clicked.count(), c.clicks);
        EXPECT_EQ(window->property("secondaryClicks").toInt(), c.secondaryClicks);
        EXPECT_EQ(window->property("arrows").toInt(), c.arrows);
        EXPECT_FALSE(button->property("pressed").toBool()) << "left pressed";
        window.reset();
    }
}

TEST_F(PressableView, PressedShowsWhileHeldAndHoverGoesWithTheButton) {
    ASSERT_TRUE(load(buttonView));
    QQuickItem* button = item("button");
    // The pointer may rest where an earlier window's button was: a move
    // to where it already is brings no hover.
    hoverAway();
    hover(button);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->property("hovered").toBool(); }, 3000));
    press(button);
    EXPECT_TRUE(button->property("pressed").toBool());
    QTest::mouseMove(window.get(), outside());
    EXPECT_FALSE(button->property("pressed").toBool()) << "a press dragged away still shows";
    // The press holds the pointer, so no hover leave comes: the button
    // must not stay lit, nor its tip shown, while the pointer is away.
    EXPECT_FALSE(button->property("hovered").toBool()) << "a press dragged away still looks hovered";
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, outside());

    button->forceActiveFocus();
    QTest::keyPress(window.get(), Qt::Key_Space);
    EXPECT_TRUE(button->property("pressed").toBool());
    QTest::keyRelease(window.get(), Qt::Key_Space);
    EXPECT_FALSE(button->property("pressed").toBool());

    // A button hidden under the pointer gets no leave: it must not come back lit.
    hover(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("hovered").toBool(); }, 3000));
    button->setVisible(false);
    EXPECT_FALSE(button->property("hovered").toBool());
}

TEST_F(PressableView, OnlyTheKeyboardsFocusDrawsTheRing) {
    ASSERT_TRUE(load(buttonView));
    QQuickItem* button = item("button");
    QQuickItem* other = item("other");
    click(button);
    EXPECT_FALSE(button->hasActiveFocus()) << "a click took the focus";

    // Tab reaches the buttons in order, each with its ring.
    key(Qt::Key_Tab);
    ASSERT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(button->property("visualFocus").toBool());
    key(Qt::Key_Tab);
    ASSERT_TRUE(other->hasActiveFocus());
    EXPECT_TRUE(other->property("visualFocus").toBool());
    EXPECT_FALSE(button->property("visualFocus").toBool());

    // Focus a view gives (the stop card's default button) shows no ring.
    button->forceActiveFocus();
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(button->property("visualFocus").toBool());
}

}  // namespace
}  // namespace lanternfig
