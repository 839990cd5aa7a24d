#include <QPixmap>

#include <gtest/gtest.h>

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
