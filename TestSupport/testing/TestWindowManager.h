#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace lanternfig::testing {

// The window manager a screenshot run asks for in LANTERNFIG_TEST_WM
// (openbox, say), started on the test's X server for as long as this lives;
// without the variable the windows stay unmanaged. `missing()` names a
// manager that was asked for but is not installed, so the test can skip
// saying so.
class TestWindowManager {
public:
    TestWindowManager() {
        name_ = qgetenv("LANTERNFIG_TEST_WM");
        if (name_.isEmpty()) return;
        const QString program = QStandardPaths::findExecutable(QString::fromLocal8Bit(name_));
        if (program.isEmpty()) {
            missing_ = true;
            return;
        }
        process_.start(program, {});
        if (process_.waitForStarted()) QTest::qWait(800);  // it takes the screen over
    }
    ~TestWindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(3000);
    }
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    bool missing() const { return missing_; }
    bool running() const { return process_.state() == QProcess::Running; }
    QByteArray name() const { return name_; }

private:
    QByteArray name_;
    bool missing_ = false;
    QProcess process_;
};

}  // namespace lanternfig::testing
