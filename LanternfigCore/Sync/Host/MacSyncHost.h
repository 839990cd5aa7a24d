#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"
#include "Sync/Crypto/DeviceSigner.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Host/HeldHellos.h"
#include "Sync/Host/MacHostEvent.h"
#include "Sync/Host/PairKeyCache.h"
#include "Sync/Host/RemoteStopper.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/RemoteResult.h"
#include "Sync/Pairing/PairingPhase.h"
#include "Sync/Transport/Actor.h"
#include "Sync/Transport/AsyncStream.h"
#include "Sync/Transport/CancellableTask.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Tunnel/TunnelFrame.h"
#include "Sync/Tunnel/TunnelMessages.h"
#include "Sync/Tunnel/TunnelService.h"
#include "Sync/Tunnel/TunnelStats.h"
#include "Sync/Trust/CommandValidator.h"
#include "Sync/Trust/KeyringFailure.h"
#include "Sync/Trust/PairKeyHealth.h"
#include "Sync/Trust/PairKeyStore.h"
#include "Sync/Trust/TrustStore.h"
#include "Sync/Trust/TrustedDevice.h"

namespace lanternfig {

using MacHostEventStream = AsyncStream<MacHostEvent>;

// The computer's end of phone sync: answers paired phones over a transport
// with signed snapshots, runs their validated stop commands, pairs new phones
// while the user keeps a pairing window open, handles revocation both ways
// and grants tunnels to shared servers. An actor: every operation runs on
// the host's own strand, one at a time, and callers await it; operations
// interleave only where they await (the signer, the transport, the stopper).
//
// Nothing an unpaired device sends does more than take part in a pairing
// attempt while the window is open; what cannot be authenticated is dropped
// without an answer.
class MacSyncHost : public std::enable_shared_from_this<MacSyncHost> {
public:
    static constexpr double defaultTunnelLifetime = 1800;  // seconds
    static constexpr int maxTunnelsPerPhone = 3;
    // Tunnel request ids remembered per phone against replay; a phone asking
    // for more within their memory (a few minutes) is refused.
    static constexpr std::size_t maxRememberedTunnelRequests = 64;
    // Anyone can say hello in a paired phone's name, and each answer costs a
    // signature: each phone's hellos are answered at most once in this many
    // seconds, those held back all together when it ends (HeldHellos).
    static constexpr double helloAnswerInterval = 1;

    using Clock = std::function<Timestamp()>;
    using IsShared = std::function<bool(const Server&)>;
    using Sleep = std::function<asio::awaitable<void>(double seconds)>;

    // A pairing attempt whose phone has not revealed its key this long after
    // committing ends and frees the window; so does one whose connection
    // closed before it revealed, checked this often.
    static constexpr double defaultRevealPatience = 10;  // seconds
    static constexpr double attemptCheckInterval = 1;    // seconds

    struct Parts {
        std::shared_ptr<DeviceSigner> signer;
        std::string name;                     // this computer's display name
        std::optional<std::string> hostName;  // its network host name, copied into snapshots
        std::shared_ptr<TrustStore> trust;
        std::shared_ptr<PairKeyStore> keys;
        std::shared_ptr<SyncTransport> transport;
        // None: one for this computer with the default limits and no replay file.
        std::shared_ptr<CommandValidator> validator;
        std::shared_ptr<RemoteStopper> stopper;
        IsShared isShared;  // called on the host's strand; must be callable from any thread
        double tunnelLifetime = defaultTunnelLifetime;
        Clock now = Timestamp::now;
        Sleep sleep;  // none: a timer on the host's strand
        double revealPatience = defaultRevealPatience;
    };

    // Opens no connection and sends nothing. Throws std::invalid_argument when
    // a required part is missing.
    static std::shared_ptr<MacSyncHost> make(asio::any_io_executor executor, Parts parts);
    ~MacSyncHost();
    MacSyncHost(const MacSyncHost&) = delete;
    MacSyncHost& operator=(const MacSyncHost&) = delete;

    // This computer's identity; never changes.
    const DeviceInfo& device() const { return device_; }
    // The stream of events. The first call takes it; a later call gets a
    // stream that has already ended.
    MacHostEventStream events();

    // Subscribes, starts the receive loop and sends one advert. Only the first
    // call has an effect (until `stop`). A `stop` called after this call
    // cancels it even when it reaches the strand first.
    asio::awaitable<void> start();
    // Ends the receive loop; nothing else changes. From any thread.
    void stop();

    // Every paired phone the trust store holds, revoked ones included.
    asio::awaitable<std::vector<TrustedDevice>> pairedPhones();
    // The visible list after a poll pass: every active phone gets a snapshot.
    asio::awaitable<void> publish(std::vector<Server> servers, bool canStopServers);

    // Pairing: a window of `window` seconds in which a phone may pair. False
    // when an attempt is running in a window still open.
    asio::awaitable<bool> openPairing(double window);
    asio::awaitable<void> closePairing();
    // The user's verdict on the confirmation code.
    asio::awaitable<void> confirmPairing(bool matches);
    asio::awaitable<std::optional<PairingPhase>> pairingPhase();

    // Whether the pair key of each active paired phone can be read now
    // (asked of the keyring only when not held already, at most every
    // PairKeyCache::retryAfter), by device id.
    asio::awaitable<std::map<std::string, PairKeyHealth>> pairKeyHealth();

    // Tells the phone, ends its tunnels, revokes it and drops its pair key.
    asio::awaitable<void> revoke(std::string deviceID);
    // Deletes every record of the device; tells it nothing.
    asio::awaitable<void> forget(std::string deviceID);

    // Tunnels: the open sessions, earliest expiry first; one session's
    // counters; after the shared servers changed, closes what is no longer
    // shared and sends every phone a new snapshot; ends every session.
    asio::awaitable<std::vector<TunnelService::SessionInfo>> activeTunnels();
    asio::awaitable<std::optional<TunnelStats>> tunnelStats(Uuid session);
    asio::awaitable<void> reconcileShares();
    asio::awaitable<void> stopSharing();

    // Pair keys held in memory (for tests: the cache must forget revoked devices).
    asio::awaitable<std::size_t> cachedPairKeys();

private:
    struct Session;

    MacSyncHost(asio::any_io_executor executor, Parts parts);
    MacSyncHost(asio::any_io_executor executor, Parts parts,
                std::pair<MacHostEventStream, MacHostEventStream::Continuation> events);

    template <typename Operation>
    auto onStrand(Operation operation);
    void spawnOnStrand(std::function<asio::awaitable<void>(MacSyncHost&)> operation);
    void yieldEvent(MacHostEvent::Value value);
    // Tells the transport that the envelope `envelopeID` from `deviceID`
    // opened under the device's pair key and passed a check a copy cannot
    // pass (or completed a pairing): the connection it came by is the
    // device's own.
    void proven(const std::string& deviceID, const std::string& envelopeID);

    // Receiving.
    static asio::awaitable<void> receiveLoop(std::weak_ptr<MacSyncHost> weak, EnvelopeStream stream);
    // `stream` is the one the envelope came from: tunnel frames queued behind it are taken with it.
    asio::awaitable<void> dispatch(SyncEnvelope envelope, EnvelopeStream& stream);
    asio::awaitable<void> startHere(std::uint64_t stopsBefore);

    // Sending and opening.
    std::optional<SecretBytes> pairKey(const std::string& deviceID);
    // `plaintext` sealed for an envelope of `kind` to `to`; nothing without a pair key.
    std::optional<Bytes> sealFor(SyncEnvelope::Kind kind, const std::string& to, ByteView plaintext);
    // `answering`: the hello from `to` this answers, whose connection the
    // transport sends it back by.
    asio::awaitable<void> sendSealed(SyncEnvelope::Kind kind, const std::string& to, const SignedMessage& message,
                                     std::optional<HeldHellos::Asker> answering = std::nullopt);
    std::optional<SignedMessage> openSealed(const SyncEnvelope& envelope);
    // Sends `body` as it is (plain, or sealed already) in a new envelope.
    asio::awaitable<void> sendPlain(SyncEnvelope::Kind kind, std::optional<std::string> to, Bytes body,
                                    std::optional<HeldHellos::Asker> answering = std::nullopt);
    // The value's sync JSON signed under `domain`; nothing when encoding or signing fails.
    std::optional<SignedMessage> sign(const Json& value, std::string_view domain);

    // Snapshots and adverts.
    std::vector<TrustedDevice> pairedPhonesHere();
    asio::awaitable<void> publishHere(std::vector<Server> servers, bool canStopServers);
    asio::awaitable<void> sendSnapshot(std::vector<std::string> recipients);
    // The current list as a signed snapshot, numbered next; nothing when signing fails.
    std::optional<SignedMessage> snapshotMessage();
    // A paired phone's hello: answered with a snapshot on the connection it
    // came by, at once or with the others held for the phone at the end of
    // its helloAnswerInterval.
    asio::awaitable<void> onHello(SyncEnvelope envelope);
    // One snapshot, signed once, on the connection of each asker.
    asio::awaitable<void> answerHellos(std::string phone, std::vector<HeldHellos::Asker> askers);
    void startHelloTimer(const std::string& phone, double seconds);
    static asio::awaitable<void> answerWhenDue(std::weak_ptr<MacSyncHost> weak, Sleep sleep, std::string phone,
                                               double seconds);
    // The phone is no longer paired: its held hellos and timer go.
    void forgetHellos(const std::string& phone);
    asio::awaitable<void> sendAdvert();
    bool pairingWindowOpen();

    // Stop commands.
    asio::awaitable<void> onCommand(SyncEnvelope envelope);
    asio::awaitable<void> reply(const RemoteResult& result, const std::string& to);

    // Tunnels.
    void startTunnelService();
    asio::awaitable<void> onTunnelOpen(SyncEnvelope envelope);
    // A run of "tunnelData" envelopes from one sender (TunnelEnvelopes::queuedRun).
    asio::awaitable<void> onTunnelData(std::vector<SyncEnvelope> run);
    asio::awaitable<void> replyTunnel(const TunnelReply& reply, const std::string& to);
    asio::awaitable<void> sendTunnelFrame(TunnelFrame frame, std::string phoneID);

    // Revocation.
    asio::awaitable<void> revokeHere(std::string deviceID);
    void forgetHere(const std::string& deviceID);
    void onRevoke(const SyncEnvelope& envelope);
    asio::awaitable<void> closeAllTunnels(std::string deviceID);

    // Pairing.
    bool openPairingHere(double window);
    void closePairingHere();
    asio::awaitable<void> confirmPairingHere(bool matches);
    asio::awaitable<void> onCommit(SyncEnvelope envelope);
    asio::awaitable<void> onReveal(SyncEnvelope envelope);
    void onDecision(const SyncEnvelope& envelope);
    void complete(DeviceInfo phone);  // a copy: it ends the session that holds the phone
    void finishPairing(PairingPhase phase);
    void setPhase(PairingPhase phase);
    bool attemptRunning() const;
    // Drops the session; a pair key it stored before the attempt ended
    // another way than completing is taken back.
    void dropSession();
    // Ends an attempt that stopped halfway without closing the window: the
    // next device may commit at once.
    void abandonAttempt();
    static asio::awaitable<void> watchAttempt(std::weak_ptr<MacSyncHost> weak, Sleep sleep, std::string attempt,
                                              double patience);
    // Stores the session's pair key (once); why not, when it could not be stored.
    std::optional<KeyringFailure> keepPairKey();
    // An active paired phone other than `phone` goes by the same name, and
    // `phone` is not paired under it itself.
    bool namesakeOfPaired(const DeviceInfo& phone);
    // A paired phone's hello on the connection it proved its own.
    void heardFrom(const SyncEnvelope& hello);

    const Actor actor_;
    const std::shared_ptr<DeviceSigner> signer_;
    const DeviceInfo device_;
    const std::optional<std::string> hostName_;
    const std::shared_ptr<TrustStore> trust_;
    const std::shared_ptr<SyncTransport> transport_;
    const std::shared_ptr<CommandValidator> validator_;
    const std::shared_ptr<RemoteStopper> stopper_;
    const IsShared isShared_;
    const double tunnelLifetime_;
    const Clock now_;
    const Sleep sleep_;
    const double revealPatience_;

    // Touched on the strand only.
    PairKeyCache keys_;
    std::uint64_t sequence_ = 0;
    std::set<std::string, std::less<>> listed_;
    std::vector<Server> lastServers_;
    bool canStop_ = false;
    std::optional<CancellableTask> task_;
    // Calls of `stop` so far, counted where they are made: a start awaited
    // on the strand learns whether a stop was asked for after it.
    std::atomic<std::uint64_t> stops_{0};
    std::unique_ptr<Session> session_;
    std::optional<CancellableTask> attemptWatch_;
    std::optional<Timestamp> pairingOpenUntil_;
    std::optional<PairingPhase> phase_;
    std::shared_ptr<TunnelService> tunnels_;
    struct UsedTunnelID {
        Timestamp forgetAfter;
        std::string phoneID;
    };
    std::map<Uuid, UsedTunnelID> usedTunnelIDs_;
    HeldHellos hellos_{helloAnswerInterval};
    // The running timer of each phone with hellos held.
    std::map<std::string, CancellableTask, std::less<>> helloTimers_;

    // The event stream's writing end is safe from any thread; the reading end
    // waits here until the application takes it.
    MacHostEventStream::Continuation eventContinuation_;
    std::mutex eventsLock_;
    std::optional<MacHostEventStream> events_;
};

}  // namespace lanternfig
