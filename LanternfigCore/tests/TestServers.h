#pragma once

// Small builders shared by the tests of tracking, presentation and labels.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Discovery/ServerModel.h"

namespace lanternfig::testing {

// A server as a scan reports it; tests change public fields afterwards. The id
// follows from port, pid, start time and path, so changing those needs `reidentified`.
inline Server makeServer(std::uint16_t port, std::int32_t pid, std::string name = "node",
                         Scheme scheme = Scheme::http) {
    Endpoint endpoint{port, scheme, Exposure::loopback, {"127.0.0.1"}};
    ProcessIdentity process;
    process.pid = pid;
    process.name = std::move(name);
    process.startTime = 1700000000;
    return Server(endpoint, process, std::nullopt, std::nullopt, std::nullopt, ServerState::discovered, Timestamp{},
                  Timestamp{});
}

// The same record with the id recomputed from its endpoint and process.
inline Server reidentified(const Server& server) {
    Server copy(server.endpoint, server.process, server.provider, server.homepage, server.pageTitle, server.state,
                server.firstSeen, server.lastSeen);
    return copy;
}

inline Provider makeProvider(std::string name, Confidence confidence = Confidence::known,
                             std::optional<double> score = std::nullopt,
                             std::optional<std::string> runtime = std::nullopt) {
    Provider provider;
    provider.name = std::move(name);
    provider.confidence = confidence;
    provider.score = score;
    provider.runtime = std::move(runtime);
    return provider;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lanternfig-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates the folder `relative` (with its parents) and returns its path as text.
    std::string folder(const std::string& relative) const {
        auto full = path_ / relative;
        std::filesystem::create_directories(full);
        return full.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace lanternfig::testing
