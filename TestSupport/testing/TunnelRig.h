#pragma once

// A computer's tunnel service and phones' forwarders joined through
// SyncTransport ends (the in-process hub's or the local transport's), frames
// sealed under one pair key as the sync host and the phone client carry them.
// For tunnel tests and the tunnel benchmark.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <list>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Sync/Transport/CancellableTask.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"
#include "Sync/Tunnel/TunnelForwarder.h"
#include "Sync/Tunnel/TunnelService.h"

namespace lanternfig::testing {

// A clock the test moves by hand.
struct TunnelRigClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1.8e9);
    std::function<Timestamp()> function() const {
        return [s = seconds] { return Timestamp::fromSeconds(s->load()); };
    }
    Timestamp now() const { return Timestamp::fromSeconds(seconds->load()); }
    void advance(double by) { seconds->store(seconds->load() + by); }
};

class TunnelRig {
public:
    inline static const std::string macID = "aaaaaaaabbbbbbbbccccccccdddddddd";
    inline static const std::string phoneID = "11111111222222223333333344444444";

    using Clock = TunnelRigClock;

    Clock clock;

    // The phones' ends run on `phoneExecutor` when given (as on a device of
    // their own), else beside the computer's on `executor`.
    TunnelRig(asio::any_io_executor executor, std::shared_ptr<SyncTransport> macEnd,
              std::shared_ptr<SyncTransport> phoneEnd, Clock clock = {},
              TunnelService::MakeSocket makeSocket = {}, asio::any_io_executor phoneExecutor = {})
        : clock(clock),
          executor_(executor),
          phoneExecutor_(phoneExecutor ? phoneExecutor : executor),
          macEnd_(std::move(macEnd)) {
        key_ = SecretBytes(std::vector<std::uint8_t>(32, 0x17));
        service = TunnelService::make(
            executor,
            [this](std::string phone, TunnelFrame frame) -> asio::awaitable<void> {
                co_await carry(*macEnd_, macID, phone, frame);
            },
            [this](const TunnelService::SessionInfo& info) {
                std::lock_guard lock(mutex_);
                closed_.push_back(info.id);
            },
            clock.function(), std::move(makeSocket),
            [this](const std::string& phone) { return macEnd_->awaitRoom(phone); });
        macLoop_.emplace(receive(executor_, *macEnd_, macID,
                                 [s = service](std::vector<TunnelFrame> frames, std::string from) -> asio::awaitable<void> {
                                     auto handling = s->handle(std::move(frames), std::move(from));
                                     co_await std::move(handling);
                                 }));
        forwarder = addPhone(phoneID, std::move(phoneEnd));
    }

    // One more phone, `id`, with its own end of the transport; its forwarder.
    std::shared_ptr<TunnelForwarder> addPhone(const std::string& id, std::shared_ptr<SyncTransport> end) {
        auto& phone = phones_.emplace_back();
        phone.id = id;
        phone.end = std::move(end);
        SyncTransport* transport = phone.end.get();
        phone.forwarder = TunnelForwarder::make(
            phoneExecutor_,
            [this, transport, id](Uuid, TunnelFrame frame) -> asio::awaitable<void> {
                co_await carry(*transport, id, macID, frame);
            },
            [this](Uuid session) {
                std::lock_guard lock(mutex_);
                ended_.push_back(session);
            },
            clock.function(), [transport](Uuid) { return transport->awaitRoom(macID); });
        phone.loop.emplace(receive(phoneExecutor_, *transport, id,
                                   [f = phone.forwarder](std::vector<TunnelFrame> frames, std::string) {
                                       return f->handle(std::move(frames));
                                   }));
        return phone.forwarder;
    }

    ~TunnelRig() {
        block(service->shutdown());
        for (auto& phone : phones_) block(phone.forwarder->shutdown());
        service->waitUntilSent();
        for (auto& phone : phones_) phone.forwarder->waitUntilSent();
        macLoop_->cancel();
        for (auto& phone : phones_) phone.loop->cancel();
        macLoop_->wait();
        for (auto& phone : phones_) phone.loop->wait();
    }

    // Opens the session at both ends, for the first phone or the one added
    // as `phone`; the phone's listening port.
    std::uint16_t open(Uuid session, std::uint16_t serverPort, double lifetime = 1800,
                       const std::string& phone = phoneID) {
        TunnelService::SessionInfo info{session, phone, "0123456789abcdef", serverPort, clock.now() + lifetime};
        block(service->open(info));
        for (auto& each : phones_) {
            if (each.id == phone) return block(each.forwarder->start(session, 0, info.expiresAt));
        }
        throw std::invalid_argument("no phone " + phone);
    }

    template <typename T>
    T block(asio::awaitable<T> operation) {
        return asio::co_spawn(executor_, std::move(operation), asio::use_future).get();
    }

    std::vector<Uuid> closedAtComputer() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::vector<Uuid> endedAtPhone() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Envelopes of kind tunnelData that arrived and did not open.
    int unopened() const { return unopened_.load(); }

    std::shared_ptr<TunnelService> service;
    std::shared_ptr<TunnelForwarder> forwarder;

private:
    struct Phone {
        std::string id;
        std::shared_ptr<SyncTransport> end;
        std::shared_ptr<TunnelForwarder> forwarder;
        std::optional<CancellableTask> loop;
    };

    asio::awaitable<void> carry(SyncTransport& transport, const std::string& from, const std::string& to,
                                const TunnelFrame& frame) {
        if (auto envelope = TunnelEnvelopes::seal(frame, from, to, key_.view(), clock.now())) {
            auto sending = transport.send(std::move(*envelope));
            co_await std::move(sending);
        }
    }

    // As the sync host and the phone client do: every envelope that opens
    // under the pair key proves the connection it came on, so a connection
    // made again after a drop is proven too rather than closed as idle.
    template <typename Handle>
    CancellableTask receive(asio::any_io_executor executor, SyncTransport& transport, const std::string& self,
                            Handle handle) {
        return CancellableTask::spawn(
            asio::make_strand(executor),
            [this, &transport, stream = transport.subscribe(self), handle]() mutable -> asio::awaitable<void> {
                while (auto envelope = co_await stream.next()) {
                    if (envelope->kind != SyncEnvelope::Kind::tunnelData) continue;
                    // Frames that came together are handled together, as the host and client do.
                    const auto run = TunnelEnvelopes::queuedRun(std::move(*envelope), stream);
                    std::vector<TunnelFrame> frames;
                    for (const auto& sealed : run) {
                        auto frame = TunnelEnvelopes::open(sealed, key_.view());
                        if (!frame) {
                            unopened_ += 1;
                            continue;
                        }
                        transport.markProven(sealed.from, sealed.id);
                        frames.push_back(std::move(*frame));
                    }
                    if (frames.empty()) continue;
                    auto handling = handle(std::move(frames), run.front().from);
                    co_await std::move(handling);
                }
            });
    }

    asio::any_io_executor executor_;  // the computer's end
    asio::any_io_executor phoneExecutor_;
    std::shared_ptr<SyncTransport> macEnd_;
    SecretBytes key_;
    std::optional<CancellableTask> macLoop_;
    std::list<Phone> phones_;
    std::mutex mutex_;
    std::vector<Uuid> closed_;
    std::vector<Uuid> ended_;
    std::atomic<int> unopened_{0};
};

}  // namespace lanternfig::testing
