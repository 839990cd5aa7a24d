#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Timestamp.h"
#include "Support/Uuid.h"
#include "Sync/Crypto/DeviceSigner.h"
#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/RemoteResult.h"
#include "Sync/Messages/SyncEnvelope.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "Sync/Pairing/PairingPhase.h"
#include "Sync/Phone/PhoneClientErrors.h"
#include "Sync/Phone/PhoneClientRecords.h"
#include "Sync/Phone/ReplySlots.h"
#include "Sync/Transport/Actor.h"
#include "Sync/Transport/AsyncStream.h"
#include "Sync/Transport/CancellableTask.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Trust/PairKeyStore.h"
#include "Sync/Trust/TrustStore.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"
#include "Sync/Tunnel/TunnelForwarder.h"
#include "Sync/Tunnel/TunnelFrame.h"
#include "Sync/Tunnel/TunnelMessages.h"
#include "Sync/Tunnel/TunnelStats.h"

namespace lanternfig {

using PhoneClientEventStream = AsyncStream<PhoneClientEvent>;

// A phone's end of phone sync, for a phone application to build on: it lists
// the computers it sees and the paired ones with their latest snapshots,
// pairs by a confirmed code, sends signed stop commands and tunnel requests
// and waits a bounded time for their answers, runs the tunnels through a
// forwarder on the phone's loopback interface, and ends pairings both ways.
//
// An actor: every operation runs on the client's own strand, one at a time,
// and callers await it from any executor; operations interleave only where
// they await (the signer, the transport, a wait for an answer). Every call
// returns or times out; none blocks the caller's thread. The signer runs on
// the executor given to `make`, off the strand: give it more than one
// thread when the signer waits for a person.
//
// What a computer sends is believed only after these checks, in order: the
// sender is an active paired computer, the body opens under its pair key
// bound to the envelope's kind, sender and recipient, the signer is the
// sender, the signature verifies under the kind's domain, and the payload
// is about this pair. Whatever fails is dropped without an answer or an event.
class PhoneSyncClient : public std::enable_shared_from_this<PhoneSyncClient> {
public:
    using Clock = std::function<Timestamp()>;
    using ListenPort = std::function<std::uint16_t(std::uint16_t serverPort)>;
    // Completes after about `seconds`; the waits for answers use it.
    using Sleep = std::function<asio::awaitable<void>(double seconds)>;

    // A tunnel request is good for this long after it is issued.
    static constexpr double tunnelRequestLifetime = 60;
    // Longer time-outs are cut to this, so that every wait ends.
    static constexpr double longestTimeout = 24 * 3600;

    struct Parts {
        std::shared_ptr<DeviceSigner> signer;
        std::string name;  // the phone's display name
        std::shared_ptr<TrustStore> trust;
        std::shared_ptr<PairKeyStore> keys;
        std::shared_ptr<SyncTransport> transport;
        double commandLifetime = 60;  // seconds each stop command stays valid
        ListenPort tunnelListenPort;  // none: the server's own port
        Clock now = Timestamp::now;
        Sleep sleep;                  // none: a timer on the client's executor
    };

    // Sends nothing. Throws std::invalid_argument when a part is missing.
    static std::shared_ptr<PhoneSyncClient> make(asio::any_io_executor executor, Parts parts);
    ~PhoneSyncClient();
    PhoneSyncClient(const PhoneSyncClient&) = delete;
    PhoneSyncClient& operator=(const PhoneSyncClient&) = delete;

    const DeviceInfo& device() const { return device_; }
    // The first call takes the stream; later calls get one that has ended.
    PhoneClientEventStream events();

    // Subscribes and starts the receive loop; the first start also makes the
    // tunnel forwarder. Does nothing while started.
    asio::awaitable<void> start();
    // Ends the receive loop. Tunnels, waiting requests and the pairing stay.
    asio::awaitable<void> stop();

    // Computers seen on the network that are not actively paired, by name.
    asio::awaitable<std::vector<DiscoveredMac>> availableMacs();
    // Every computer of the trust store, revoked ones included, in its order.
    asio::awaitable<std::vector<MacState>> macs();

    // Tells the computer (when its key is still here) and forgets it.
    asio::awaitable<void> unpair(std::string macID);

    // Pairing: a new attempt with the computer (replacing one under way), the
    // person's verdict on the code, and abandoning the attempt here only.
    // `phoneNonce` should be 16 random bytes.
    asio::awaitable<void> beginPairing(std::string macID, Bytes phoneNonce);
    asio::awaitable<void> confirmPairing(bool matches);
    asio::awaitable<void> cancelPairing();
    asio::awaitable<std::optional<PairingPhase>> pairingPhase();

    // Asks the computer to stop a server it listed; the computer's result
    // whatever its outcome. Throws StopError. `onSigned` runs on the client
    // once the command is signed and sealed, before it is sent.
    asio::awaitable<RemoteResult> stopServer(std::string serverID, std::string macID, bool force, double timeout,
                                             std::function<void()> onSigned = {});

    // Tunnels. openTunnel throws TunnelError.
    asio::awaitable<TunnelHandle> openTunnel(std::string serverID, std::string macID, double timeout);
    asio::awaitable<void> closeTunnel(TunnelHandle handle);
    asio::awaitable<std::optional<TunnelStats>> tunnelStats(TunnelHandle handle);
    asio::awaitable<void> closeAllTunnels();

    // Requests waiting for an answer now (for tests: none is ever left behind).
    asio::awaitable<std::size_t> waitingRequests();

private:
    struct Session;
    struct MacSnapshot {
        SyncSnapshot snapshot;
        Timestamp at;
    };
    // What the checks of a computer's signed message let through.
    template <typename Payload>
    struct Checked {
        DeviceInfo mac;
        Payload payload;
    };

    PhoneSyncClient(asio::any_io_executor executor, Parts parts);
    PhoneSyncClient(asio::any_io_executor executor, Parts parts,
                    std::pair<PhoneClientEventStream, PhoneClientEventStream::Continuation> events);

    template <typename Operation>
    auto onStrand(Operation operation);
    void spawnOnStrand(std::function<asio::awaitable<void>(PhoneSyncClient&)> operation);
    void yieldEvent(PhoneClientEvent::Value value);

    // Receiving.
    static asio::awaitable<void> receiveLoop(std::weak_ptr<PhoneSyncClient> weak, EnvelopeStream stream);
    // `stream` is the one the envelope came from: tunnel frames queued behind it are taken with it.
    asio::awaitable<void> dispatch(SyncEnvelope envelope, EnvelopeStream& stream);
    void onAdvert(const SyncEnvelope& envelope);
    void onState(const SyncEnvelope& envelope);
    void ensureForwarder();
    static asio::awaitable<void> forwardFrame(std::weak_ptr<PhoneSyncClient> weak, Uuid session, TunnelFrame frame);
    // Completes once the link to the computer of the session has room.
    static asio::awaitable<void> awaitTunnelRoom(std::weak_ptr<PhoneSyncClient> weak, Uuid session);

    // Lists.
    std::vector<DiscoveredMac> availableMacsHere();
    std::vector<MacState> macsHere();

    // Sending, opening and checking.
    asio::awaitable<void> sendSealed(SyncEnvelope::Kind kind, const std::string& macID, const SignedMessage& message);
    asio::awaitable<void> send(SyncEnvelope::Kind kind, const std::string& macID, Bytes body);
    asio::awaitable<void> sendEnvelope(SyncEnvelope::Kind kind, const std::string& macID, Bytes body,
                                       Timestamp sentAt);
    // The sealed body of `message` for the computer; nothing without a key
    // or when encoding or sealing fails.
    std::optional<Bytes> seal(SyncEnvelope::Kind kind, const std::string& macID, const SignedMessage& message);
    std::optional<SignedMessage> openSealed(const SyncEnvelope& envelope);
    // The checks of a signed message from a computer, up to its payload's own check.
    template <typename Payload, typename Decode>
    std::optional<Checked<Payload>> checkSigned(const SyncEnvelope& envelope, std::string_view domain,
                                                Decode decode);
    // Signs on the executor, off the strand. Throws what the signer throws.
    asio::awaitable<SignedMessage> signOffStrand(Bytes payload, std::string_view domain);
    // Sends the sealed request, then sleeps `timeout` and resumes the slot
    // with nothing if the answer has not taken it.
    template <typename Answer>
    void sendAndTimeOut(ReplySlots<Answer> PhoneSyncClient::*slots, Uuid id, SyncEnvelope::Kind kind,
                        std::string macID, Bytes body, Timestamp sentAt, double timeout);
    bool pairedAndNotRevoking(const std::string& macID);

    // Pairing.
    asio::awaitable<void> beginPairingHere(std::string macID, Bytes phoneNonce);
    asio::awaitable<void> confirmPairingHere(bool matches);
    void cancelPairingHere();
    asio::awaitable<void> onOffer(SyncEnvelope envelope);
    void onDecision(const SyncEnvelope& envelope);
    void complete(DeviceInfo mac);
    void setPhase(PairingPhase phase);

    // Stop commands.
    asio::awaitable<RemoteResult> stopServerHere(std::string serverID, std::string macID, bool force,
                                                 double timeout, std::function<void()> onSigned);
    void onResult(const SyncEnvelope& envelope);

    // Tunnels.
    asio::awaitable<TunnelHandle> openTunnelHere(std::string serverID, std::string macID, double timeout);
    void onTunnelReply(const SyncEnvelope& envelope);
    // A run of "tunnelData" envelopes from one sender (TunnelEnvelopes::queuedRun).
    asio::awaitable<void> onTunnelData(std::vector<SyncEnvelope> run);
    asio::awaitable<void> sendTunnelFrame(Uuid session, TunnelFrame frame);
    void tunnelEnded(Uuid session);
    void forgetTunnelKeyIfUnused(const std::string& macID);

    // Revocation.
    asio::awaitable<void> unpairHere(std::string macID);
    void onRevoke(const SyncEnvelope& envelope);

    const Actor actor_;
    const asio::any_io_executor executor_;
    const std::shared_ptr<DeviceSigner> signer_;
    const DeviceInfo device_;
    const std::shared_ptr<TrustStore> trust_;
    const std::shared_ptr<PairKeyStore> keys_;
    const std::shared_ptr<SyncTransport> transport_;
    const double commandLifetime_;
    const ListenPort tunnelListenPort_;
    const Clock now_;
    const Sleep sleep_;

    // Touched on the strand only.
    std::optional<CancellableTask> task_;
    std::map<std::string, DiscoveredMac, std::less<>> discovered_;
    std::map<std::string, MacSnapshot, std::less<>> states_;
    ReplySlots<RemoteResult> waiting_;
    ReplySlots<TunnelReply> waitingTunnel_;
    std::shared_ptr<TunnelForwarder> forwarder_;
    std::map<Uuid, std::string> tunnelMacs_;
    TunnelKeys tunnelKeys_;  // the pair keys of computers with open tunnels
    std::set<std::string, std::less<>> revokedByPeer_;
    std::unique_ptr<Session> session_;
    std::optional<PairingPhase> phase_;

    PhoneClientEventStream::Continuation eventContinuation_;
    std::mutex eventsLock_;
    std::optional<PhoneClientEventStream> events_;
};

}  // namespace lanternfig
