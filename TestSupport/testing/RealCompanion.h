#pragma once

// The real lanternfig-companion in a child process, with runtime, config and
// home folders of its own, offscreen; ended with SIGTERM when the object goes.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::testing {

class RealCompanion {
public:
    // Its runtime folder as the Companion finds it at start: private to the
    // user (it serves there), or readable by others (it serves in its state
    // folder instead).
    enum class Runtime { privateFolder, readableByOthers };

    explicit RealCompanion(Runtime runtime = Runtime::privateFolder) : runtimeIsPrivate_(runtime == Runtime::privateFolder) {
        std::filesystem::create_directories(this->runtime());
        std::filesystem::permissions(this->runtime(),
                                     runtimeIsPrivate_ ? std::filesystem::perms::owner_all
                                                       : std::filesystem::perms::owner_all |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::group_exec |
                                                             std::filesystem::perms::others_read |
                                                             std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(root_.path() / "config/lanternfig");
        std::filesystem::create_directories(root_.path() / "home");
        // Not the first launch ever: no window, no login item of the user's.
        std::ofstream(root_.path() / "config/lanternfig/companion.json") << R"({"welcomed":true})";
    }
    ~RealCompanion() { stop(); }

    std::filesystem::path runtime() const { return root_.path() / "run"; }
    std::filesystem::path stateHome() const { return root_.path() / "state"; }
    // Where it serves.
    std::string socketPath() const {
        return ((runtimeIsPrivate_ ? runtime() : stateHome()) / "lanternfig/companion.sock").string();
    }
    // The runtime folder becomes private after the start, as when the session
    // set it up late: clients now look there first.
    void makeRuntimePrivate() {
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }

    // What a client of this Companion needs in its environment to find it.
    std::vector<std::string> environment() const {
        return {"XDG_RUNTIME_DIR=" + runtime().string(), "XDG_STATE_HOME=" + stateHome().string(),
                "XDG_CONFIG_HOME=" + (root_.path() / "config").string(), "HOME=" + (root_.path() / "home").string(),
                "QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software"};
    }

    // Starts it and waits until it serves its socket.
    void start() {
        process_.emplace(ChildProcess::start({binDir() + "/lanternfig-companion"}, {true, environment()}));
        while (auto line = process_->readLine()) {
            if (line->find("serving on") != std::string::npos) return;
        }
        throw std::runtime_error("lanternfig-companion did not start serving");
    }

    void stop() {
        if (!process_) return;
        ::kill(process_->pid(), SIGTERM);  // our own child
        process_.reset();
    }

private:
    bool runtimeIsPrivate_;
    TemporaryFolder root_;
    std::optional<ChildProcess> process_;
};

}  // namespace lanternfig::testing
