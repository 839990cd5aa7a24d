#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "testing/QuickItems.h"

namespace lanternfig::testing {

// Loads one QML window from text and finds its items by object name
// (testing/QuickItems.h); drives
// the pointer and the keyboard the way a user would.
class QuickFixture : public ::testing::Test {
protected:
    QQuickWindow* load(const QByteArray& qml, const QVariantMap& properties = {}) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl("qrc:/test/View.qml"));
        // Creating from a component that failed to load crashes in Qt 6.4.
        if (component.isError()) {
            for (const auto& error : component.errors()) ADD_FAILURE() << error.toString().toStdString();
            return nullptr;
        }
        QObject* object = component.createWithInitialProperties(properties);
        if (!object) {
            for (const auto& error : component.errors()) ADD_FAILURE() << error.toString().toStdString();
            return nullptr;
        }
        window.reset(qobject_cast<QQuickWindow*>(object));
        if (!window) {
            ADD_FAILURE() << "the root is not a window";
            delete object;
            return nullptr;
        }
        window->show();
        settle();
        return window.get();
    }

    // Lets bindings, layouts and the renderer catch up.
    QImage settle() {
        QCoreApplication::processEvents();
        QImage image = window->grabWindow();
        QCoreApplication::processEvents();
        return image;
    }

    QQuickItem* item(const QString& name) const {
        QQuickItem* found = find(window->contentItem(), name);
        EXPECT_TRUE(found) << "no item " << name.toStdString();
        return found;
    }
    static QQuickItem* find(QQuickItem* root, const QString& name) { return findItem(root, name); }
    QObject* object(const QString& name) const { return window->findChild<QObject*>(name); }

    QPoint centreOf(QQuickItem* target) const {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void hover(QQuickItem* target) { QTest::mouseMove(window.get(), centreOf(target)); }
    void hoverAway() { QTest::mouseMove(window.get(), QPoint(window->width() - 2, window->height() - 2)); }
    void press(QQuickItem* target) { QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(target)); }
    void release(QQuickItem* target) {
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
    }
    void click(QQuickItem* target) { QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreOf(target)); }

    // The scale an item shows: its own scale times the press scale of its
    // Scale transform, if it has one.
    static double shownScale(QQuickItem* target) {
        double scale = target->scale();
        QQmlListReference transforms(target, "transform");
        for (qsizetype i = 0; i < transforms.count(); ++i) {
            const QVariant x = transforms.at(i)->property("xScale");
            if (x.isValid()) scale *= x.toDouble();
        }
        return scale;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

}  // namespace lanternfig::testing
