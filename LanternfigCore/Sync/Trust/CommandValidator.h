#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Support/JsonFile.h"
#include "Support/Timestamp.h"
#include "Sync/Trust/CommandRejection.h"
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Trust/ReplayFile.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Trust/TrustStore.h"

namespace lanternfig {

// The gate every remote stop command passes before anything is stopped: a
// paired, unrevoked phone signed it, for this computer, recently, for a
// server the computer lists, once, and not too often. Accepted command ids are
// kept in a replay file, so a restart does not reopen the replay window.
//
// Lock order: this validator's lock, then the trust store's (it records the
// phone's last contact while holding its own); nothing takes them the other way.
class CommandValidator {
public:
    struct Limits {
        double maxLifetime = 120;  // seconds from issuedAt to expiresAt
        double clockSkew = 30;     // how far ahead issuedAt may be; also how long past expiry an id is kept
        int maxPerMinutePerDevice = 10;
    };
    static constexpr double rateWindow = 60;  // seconds; fixed, only the count is a setting

    using Result = std::variant<RemoteCommand, CommandRejection>;

    // Reads the replay file when one is given. A file that exists but cannot
    // be read or decoded means the ids used before this start are unknown:
    // every command issued before `startedAt` is then refused as replayed, and
    // the file is kept aside before it is next written. Damage and failed
    // writes are reported on standard error.
    CommandValidator(std::string macID, std::shared_ptr<TrustStore> trust, Limits limits,
                     std::optional<std::filesystem::path> replayFile, Timestamp startedAt = Timestamp::now());

    // "$XDG_DATA_HOME/lanternfig/used-commands.json"; nothing without a home.
    static std::optional<std::filesystem::path> defaultReplayPath();

    Result validate(const SignedMessage& message, const std::set<std::string, std::less<>>& listed, Timestamp now);

private:
    void persistSeen();  // with lock_ held

    std::mutex lock_;
    const std::string macID_;
    const std::shared_ptr<TrustStore> trust_;
    const Limits limits_;
    const std::optional<std::filesystem::path> replayFile_;
    std::optional<JsonFile> replay_;  // over replayFile_; written with lock_ held
    std::optional<Timestamp> memoryLostBefore_;
    ReplayFile::Entries seen_;
    std::map<std::string, std::vector<Timestamp>, std::less<>> recent_;
};

}  // namespace lanternfig
