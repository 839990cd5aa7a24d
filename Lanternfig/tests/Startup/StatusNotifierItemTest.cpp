#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

#include "Bus/PrivateBus.h"
#include "Startup/StatusNotifierItem.h"
#include "Startup/TrayIcon.h"

using namespace lanternfig;

// Trays read ARGB32 pixels in network byte order, whatever this machine's is.
TEST(TrayIconImages, PixelsTravelAsNetworkOrderARGB) {
    struct Case {
        QColor colour;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QColor(255, 0, 0), QByteArray("\xff\xff\x00\x00", 4)},
        {QColor(0, 128, 255), QByteArray("\xff\x00\x80\xff", 4)},
        {QColor(0, 0, 0, 0), QByteArray("\x00\x00\x00\x00", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour.name(QColor::HexArgb).toStdString());
        QPixmap pixmap(2, 1);
        pixmap.fill(c.colour);
        StatusNotifierPixmaps pixmaps = StatusNotifierItem::pixmapsOf(QIcon(pixmap));
        ASSERT_EQ(pixmaps.size(), 1);
        EXPECT_EQ(pixmaps[0].width, 2);
        EXPECT_EQ(pixmaps[0].height, 1);
        EXPECT_EQ(pixmaps[0].data, c.bytes + c.bytes);
    }
}

TEST(TrayIconImages, TheProductMarkComesAtEveryTraySize) {
    QIcon mark = TrayIcon::productMark("mycelium");
    QList<QSize> sizes = mark.availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // Drawn, not blank: the centre of the mark is opaque.
    QImage image = mark.pixmap(64, 64).toImage();
    EXPECT_EQ(qAlpha(image.pixel(32, 32)), 255);
    // A theme of its own changes the colours.
    EXPECT_NE(TrayIcon::productMark("custom:30").pixmap(64, 64).toImage(), image);
}

namespace {

// A tray watcher that takes every registration and never answers one.
class SilentWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) ++registrations;
        return true;
    }
    std::atomic<int> registrations = 0;
};

}  // namespace

// Another program takes the watcher's name and lets it go again hundreds of
// times, answering no registration: the icon has one registration in flight
// at a time, so what it keeps does not grow with the comings and goings.
// Before, every appearance sent one more, each held until its time-out:
// about 50,000 of them, and some 100 MiB, in 20 s of such a program.
TEST(SessionBusTray, AWatcherThatComesAndGoesHasOneRegistrationInFlight) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    lanternfig::testing::ExtraBusConnection panel(QStringLiteral("churning-panel"));
    SilentWatcher watcher;
    ASSERT_TRUE(panel.bus().registerVirtualObject(QString::fromLatin1(StatusNotifierItem::watcherPath), &watcher));
    TrayIcon tray("mycelium");
    ASSERT_FALSE(tray.hadTrayAtStart()) << "a tray is there already: the icon would not watch for one";
    const QString service = QString::fromLatin1(StatusNotifierItem::watcherService);
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(panel.bus().registerService(service));
        QTest::qWait(1);
        panel.bus().unregisterService(service);
    }
    ASSERT_TRUE(panel.bus().registerService(service));
    QTest::qWait(500);
    EXPECT_GE(watcher.registrations, 1) << "the icon never registered";
    // One held for its time-out of 5 s, and one more should this run take that long.
    EXPECT_LE(watcher.registrations, 2);
}
