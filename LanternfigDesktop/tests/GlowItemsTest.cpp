// The glows drawn by the CPU, on the offscreen platform (software scene
// graph): a glow shows around its text or at its centre, in its colour, and
// nothing shows when it has no reach or no colour.
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "RadialGlow.h"
#include "TextGlow.h"

namespace lanternfig {
namespace {

QImage render(QQuickWindow& window) {
    window.setColor(Qt::black);
    window.resize(120, 60);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    return window.grabWindow();
}

// The strongest blue in a column band of the picture, left of `toX`.
int bluestLeftOf(const QImage& image, int toX) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < toX; ++x) most = std::max(most, qBlue(image.pixel(x, y)));
    }
    return most;
}

TEST(GlowItems, ATextGlowReachesBeyondTheTextInItsColourAndOnlyWhenItHasReachAndColour) {
    struct Row {
        const char* what;
        double radius;
        QColor color;
        bool glows;
    };
    const Row rows[] = {
        {"a glow", 6, QColor(0, 0, 255, 200), true},
        {"no reach", 0, QColor(0, 0, 255, 200), false},
        {"no colour", 6, Qt::transparent, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QQuickWindow window;
        auto* glow = new TextGlow(window.contentItem());
        QFont font;
        font.setPixelSize(24);
        font.setBold(true);
        // The text starts at x = 20 + inset: the glow's left edge is 12 px from it.
        glow->setProperty("text", "8080");
        glow->setProperty("font", font);
        glow->setProperty("radius", row.radius);
        glow->setProperty("color", row.color);
        glow->setProperty("inset", 12);
        glow->setPosition(QPointF(20, 0));
        glow->setSize(QSizeF(100, 60));
        const QImage image = render(window);
        ASSERT_FALSE(image.isNull());
        const int leftOfText = bluestLeftOf(image, 20 + 12);
        if (row.glows) {
            EXPECT_GT(leftOfText, 20) << "no glow left of the text";
            EXPECT_EQ(qRed(image.pixel(25, 30)), 0) << "the glow is not in its colour";
        } else {
            EXPECT_EQ(leftOfText, 0);
        }
    }
}

TEST(GlowItems, ARadialGlowIsBrightestAtItsCentreAndGoneAtItsFadingPoint) {
    QQuickWindow window;
    auto* glow = new RadialGlow(window.contentItem());
    glow->setProperty("color", QColor(0, 0, 255));
    glow->setProperty("fadeAt", 0.5);
    glow->setSize(QSizeF(120, 120));
    glow->setPosition(QPointF(0, -30));  // centre at (60, 30)
    const QImage image = render(window);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qBlue(image.pixel(60, 30)), 200);
    EXPECT_GT(qBlue(image.pixel(60, 30)), qBlue(image.pixel(80, 30)));
    EXPECT_EQ(qBlue(image.pixel(60 + 31, 30)), 0) << "past half its radius";
}

// A row sizes its glow by the radius and hands the same reach to `inset`:
// a radius that changes under the pointer must not read as a binding loop.
TEST(GlowItems, AReachReadFromTheRadiusAndGivenToTheInsetIsNoBindingLoop) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings << text;
    });
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Lanternfig.Style 1.0\n"
                      "TextGlow { readonly property real reach: Math.ceil(2 * radius); inset: reach; radius: 4; text: '80' }",
                      QUrl());
    std::unique_ptr<QObject> glow(component.create());
    ASSERT_TRUE(glow) << component.errorString().toStdString();
    for (double radius : {7.0, 4.0, 7.0}) {
        glow->setProperty("radius", radius);
        EXPECT_EQ(glow->property("inset").toDouble(), std::ceil(2 * radius));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace lanternfig
