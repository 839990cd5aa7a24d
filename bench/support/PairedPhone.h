#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProcessFigures.h"
#include "Sync/Messages/DeviceInfo.h"

namespace lanternfig {
class LocalTransport;
class PhoneSyncClient;
namespace testing {
class SyncTestLoop;
}
}  // namespace lanternfig

namespace lanternfig::bench {

// A phone already paired with the computer, as a finished pairing leaves
// both ends: the computer's signing key and the pair key in a real
// gnome-keyring-daemon on this process's (private) session bus, the phone
// in the computer's trust store file; on the phone's side the phone library
// with the computer and the pair key in its own stores. It dials the
// application's sync port on loopback and takes its snapshots.
class PairedPhone {
public:
    // Starts the keyring daemon with `environment` (HOME, XDG folders, the
    // session bus) and seeds both ends; `dataFolder` is the application's
    // $XDG_DATA_HOME/lanternfig. Throws std::runtime_error when the keyring
    // does not answer.
    PairedPhone(const std::vector<std::string>& environment, const std::filesystem::path& dataFolder);
    ~PairedPhone();

    // The first 8 characters of the computer's device id, as its log names it.
    std::string computerIDPrefix() const;
    // Both ends as the pairing left them, for a phone that speaks the wire by hand.
    const DeviceInfo& computer() const { return computer_; }
    const DeviceInfo& phone() const { return phone_; }
    const Bytes& pairKey() const { return pairKey_; }
    void connect(std::uint16_t port);
    // The sequence of the last snapshot the phone accepted; nothing before the first.
    std::optional<std::uint64_t> lastSnapshotSequence();

    // The server the last snapshot lists on `port`, if any.
    struct Listed {
        std::string id;
        std::string processName;
        bool shared = false;
    };
    std::optional<Listed> listed(std::uint16_t port);
    // A tunnel to the listed server `serverID`: the port the phone listens
    // on for it (loopback). Throws what the phone library throws.
    std::uint16_t openTunnel(const std::string& serverID);
    void closeTunnels();

private:
    std::optional<OwnedChild> keyring_;
    std::unique_ptr<testing::SyncTestLoop> loop_;
    std::shared_ptr<LocalTransport> transport_;
    std::shared_ptr<PhoneSyncClient> client_;
    std::string computerID_;
    DeviceInfo computer_;
    DeviceInfo phone_;
    Bytes pairKey_;
};

}  // namespace lanternfig::bench
