#pragma once

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// Runs this test binary again, filtered to `suiteFilter`, inside new
// namespaces (unshare's options `namespaces`: network and mount unless
// given), handing it a folder through `folderVariable`; the run inside writes
// "skipped" there with its reason when it cannot go on. Its outcome decides
// the calling test's.
inline void runAgainInPrivateNamespaces(const char* folderVariable, const std::string& suiteFilter,
                                        const std::vector<std::string>& namespaces = {"--net", "--mount"}) {
    TemporaryFolder folder;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ChildProcess::Options options;
    options.captureStderr = true;
    options.environment = {std::string(folderVariable) + "=" + folder.path().string()};
    std::vector<std::string> command{"/usr/bin/unshare"};
    command.insert(command.end(), namespaces.begin(), namespaces.end());
    command.insert(command.end(), {"--", self, "--gtest_filter=" + suiteFilter});
    auto run = ChildProcess::start(command, options);
    const std::string output = run.readAll();
    const int status = run.wait();
    std::ifstream skipped(folder.path() / "skipped");
    std::string reason;
    if (std::getline(skipped, reason)) GTEST_SKIP() << "SKIPPED LOUDLY: " << reason << "\n" << output;
    EXPECT_EQ(status, 0) << output;
    std::cout << "the run inside the namespaces:\n" << output;
}

}  // namespace lanternfig::testing
