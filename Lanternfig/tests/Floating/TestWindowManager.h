#pragma once

// The window manager a screenshot test runs under: the program that
// LANTERNFIG_TEST_WM names, started on the test's own X server and ended
// with the test; none when the variable is empty.
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace lanternfig::testing {

class TestWindowManager {
public:
    ~TestWindowManager() { stop(); }

    // Empty when it runs or none was asked for; else why the test cannot run here.
    std::string start() {
        const QByteArray manager = qgetenv("LANTERNFIG_TEST_WM");
        if (manager.isEmpty()) return {};
        const QString program = QStandardPaths::findExecutable(QString::fromLocal8Bit(manager));
        if (program.isEmpty()) return manager.toStdString() + " is not installed";
        process_.start(program, {});
        EXPECT_TRUE(process_.waitForStarted()) << manager.constData() << " did not start";
        QTest::qWait(800);  // it takes the screen over
        return {};
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(3000);
    }
    // "-wm" in the names of pictures taken under a window manager.
    static QString suffix() { return qEnvironmentVariableIsEmpty("LANTERNFIG_TEST_WM") ? QString() : "-wm"; }

private:
    QProcess process_;
};

}  // namespace lanternfig::testing
