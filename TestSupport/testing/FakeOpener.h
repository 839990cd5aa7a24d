#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

// A stand-in xdg-open first on the PATH: it records its arguments, one per
// line, and exits with `status`.
class FakeOpener {
public:
    explicit FakeOpener(int status = 0) {
        auto script = bin_.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log().string()
                              << "'\nexit " << status << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::filesystem::path log() const { return bin_.path() / "opened"; }
    std::string opened() const {
        std::ifstream in(log());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string path() const { return bin_.path().string(); }

private:
    testing::TemporaryFolder bin_;
};

}  // namespace lanternfig::testing
