#include <QApplication>

#include <gtest/gtest.h>

// The test program runs inside one application object, as the real program does.
TEST(AppSkeleton, RunsInsideAnApplication) {
    ASSERT_NE(QApplication::instance(), nullptr);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}
