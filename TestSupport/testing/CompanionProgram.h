/*
 * Helpers for tests that run a program in a folder of their own: they lay out its paths, put files
 * there, read them back and follow what a child process logs.
 */
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

#include "CompanionPaths.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// Every place the Companion uses, inside `root`.
inline CompanionPaths pathsIn(const std::filesystem::path& root) {
    // Builds names without creating anything on disk.
    CompanionPaths paths;
    paths.executable = root / "bin/lanternfig-companion";
    paths.tool = root / "bin/lanternfig";
    paths.binDirectory = root / "home/.local/bin";
    paths.configHome = root / "config";
    paths.socketPath = (root / "run/lanternfig/companion.sock").string();
    return paths;
}

inline void writeExecutable(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    // A script with no commands, which exits with 0 if run. The stream closes here, before the
    // mode changes.
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::string readFile(const std::filesystem::path& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Reads a child's standard error into `log` until `needle` shows up or
// `timeoutMs` pass; true when it showed up.
inline bool waitForLog(QProcess& process, QString& log, const QString& needle, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Appended to what came before, so text split over two reads is still found.
        log += QString::fromUtf8(process.readAllStandardError());
        if (log.contains(needle)) return true;
        int left = timeoutMs - static_cast<int>(timer.elapsed());
        // Checked after reading, so the last words of a process that has ended are still searched.
        if (left <= 0 || process.state() == QProcess::NotRunning) return false;
        // Waits in slices of at most 100 ms, because QProcess watches its current read channel
        // here, which need not be standard error.
        process.waitForReadyRead(std::min(left, 100));
    }
}

}  // namespace lanternfig::testing
