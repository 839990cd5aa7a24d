/*
 * Sets up a computer and a phone as already paired, without running the pairing exchange, and then
 * drives the phone's side. The constructor starts a keyring daemon, stores the computer's keys
 * there and the phone in the trust file, then builds a phone client with matching in-memory
 * stores. Client calls go through one test loop, which hands their results back to the calling
 * thread. After construction, connect comes first; snapshots, listed servers and tunnels depend on
 * that connection.
 */
#include "PairedPhone.h"

#include <stdexcept>
#include <thread>

#include "Sync/Crypto/DeviceSigningKey.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Local/LocalTransport.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "Sync/Trust/FileTrustStore.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemoryTrustStore.h"
#include "Sync/Trust/LibsecretStore.h"
#include "testing/SecretServiceBus.h"
#include "testing/SyncTestLoop.h"

namespace lanternfig::bench {

PairedPhone::PairedPhone(const std::vector<std::string>& environment, const std::filesystem::path& dataFolder) {
    keyring_.emplace(testing::ChildProcess::start(
        {"/usr/bin/gnome-keyring-daemon", "--unlock", "--foreground", "--components=secrets"},
        {.captureStderr = true, .environment = environment}));
    // --unlock reads the login keyring's password (empty) from standard input.
    keyring_->process().send("");
    // End of input marks the end of the password, so the pipe is closed before the wait below.
    keyring_->process().closeInput();
    // The secret store calls that follow need the service on the bus, so nothing is read or
    // written until its name is owned.
    if (!testing::eventually([] { return testing::secretServiceOwned(); }, std::chrono::seconds(20))) {
        throw std::runtime_error("gnome-keyring-daemon did not take org.freedesktop.secrets");
    }

    LibsecretStore secrets;
    auto computerKey = DeviceSigningKey::loadOrCreate(secrets);
    if (!computerKey) throw std::runtime_error("the keyring kept no signing key: " + SecretStore::lastFailure().detail);
    const DeviceInfo computer = DeviceInfo::make("computer", DeviceRole::mac, computerKey->publicKey());
    computerID_ = computer.id;
    computer_ = computer;

    auto phoneKey = std::make_shared<SoftwareSigner>(SoftwareSigner::generate());
    const DeviceInfo phone = DeviceInfo::make("Bench phone", DeviceRole::phone, phoneKey->publicKey());
    const Bytes pairKey = PairingCrypto::randomBytes(32);
    FileTrustStore(dataFolder / "trusted-devices.json").add(phone, Timestamp::now());
    // Each end files the shared key under the other end's id: here under the phone's, and in the
    // phone's own store further down under the computer's. The bytes must be the same in both.
    if (!secrets.write(pairKey, "pairkey." + phone.id)) {
        throw std::runtime_error("the keyring took no pair key: " + SecretStore::lastFailure().detail);
    }
    phone_ = phone;
    pairKey_ = pairKey;

    loop_ = std::make_unique<testing::SyncTestLoop>(2);
    auto trust = std::make_shared<InMemoryTrustStore>();
    trust->add(computer, Timestamp::now());
    auto keys = std::make_shared<InMemoryPairKeyStore>();
    keys->set(pairKey, computer.id);
    transport_ = LocalTransport::make(loop_->executor(), phone.id, LocalTransport::Role::phone(), {}, nullptr);
    PhoneSyncClient::Parts parts;
    parts.signer = phoneKey;
    parts.name = phone.name;
    parts.trust = trust;
    parts.keys = keys;
    parts.transport = transport_;
    client_ = PhoneSyncClient::make(loop_->executor(), std::move(parts));
    // The client is started before its transport, so it is ready when the transport begins to
    // work.
    loop_->run(client_->start());
    transport_->start();
}

// The loop goes last, because stopping the client still runs on it and both client and transport
// were made with its executor. The keyring is the first member declared, so it outlives them all.
PairedPhone::~PairedPhone() {
    if (client_) loop_->run(client_->stop());
    if (transport_) transport_->stop();
    client_.reset();
    transport_.reset();
    loop_.reset();
}

std::string PairedPhone::computerIDPrefix() const { return computerID_.substr(0, 8); }

// Gives no result of its own; a caller can tell that the link works when lastSnapshotSequence
// returns a value.
void PairedPhone::connect(std::uint16_t port) { transport_->connect("127.0.0.1", port); }

std::optional<std::uint64_t> PairedPhone::lastSnapshotSequence() {
    for (const MacState& mac : loop_->run(client_->macs())) {
        // A computer that is known but has sent no snapshot yet is passed over, so the result
        // stays empty until one arrives.
        if (mac.mac.id == computerID_ && mac.snapshot) return mac.snapshot->sequence;
    }
    return std::nullopt;
}

std::optional<PairedPhone::Listed> PairedPhone::listed(std::uint16_t port) {
    for (const MacState& mac : loop_->run(client_->macs())) {
        if (mac.mac.id != computerID_ || !mac.snapshot) continue;
        for (const auto& server : mac.snapshot->servers) {
            // Copies the fields, so the answer stays valid after the list is gone. A server that
            // does not say whether it is shared counts as not shared.
            if (server.port == port) return Listed{server.id, server.processName, server.shared.value_or(false)};
        }
    }
    return std::nullopt;
}

std::uint16_t PairedPhone::openTunnel(const std::string& serverID) {
    // Expects the id from listed, not a port number. Of the opened tunnel only the local port is
    // handed back; closeTunnels ends all tunnels together.
    return loop_->run(client_->openTunnel(serverID, computerID_, 30)).port;
}

void PairedPhone::closeTunnels() { loop_->run(client_->closeAllTunnels()); }

}  // namespace lanternfig::bench
