// Plays a phone against a running lanternfig-app over the local transport,
// for end-to-end tests. Built with the tests, never installed.
//
//   lanternfig-phone-test-client HOST PORT [NAME]
//
// Dials HOST:PORT (the computer's sync listener; no service discovery), then
// reads one command per line from standard input and answers each with lines
// of the form "WORD fields…", space-separated, one line per fact:
//
//   pair           waits (30 s) for the computer's advert, begins pairing,
//                  prints "code DDD DDD" and reads the next input line as the
//                  verdict ("yes" accepts, anything else refuses); then prints
//                  "paired MACID" or "rejected SENTENCE" (60 s at most: the
//                  person at the computer must confirm too)
//   list [AFTER]   waits (20 s) for a snapshot (one numbered above AFTER);
//                  prints "server PORT ID PROCESS" per listed server, then
//                  "end SEQUENCE"
//   connect HOST PORT
//                  dials HOST:PORT too (a computer back on a new port) and
//                  keeps re-dialling it; prints "dialling HOST:PORT"
//   stop PORT [force]
//                  stops the listed server on PORT; prints "result OUTCOME
//                  SENTENCE" (OUTCOME as the protocol writes it)
//   tunnel PORT    opens a tunnel to the shared server on PORT; prints
//                  "tunnel 127.0.0.1:LOCALPORT"
//   close          closes every tunnel; prints "closed"
//   revoke         ends the pairing from the phone; prints "revoked"
//   quit           ends the program (so does the end of input)
//
// A failure prints "error SENTENCE" and the program reads on; stop and tunnel
// without a computer that still trusts this phone print "error not paired".
// Whenever the computer revokes this phone, "revoked-by-computer MACID" is
// printed. Exits 0 after quit, 2 on a usage error.
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Local/LocalTransport.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "Sync/Trust/InMemoryPairKeyStore.h"
#include "Sync/Trust/InMemoryTrustStore.h"

using namespace lanternfig;

namespace {

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard lock(outputLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One line of outside text, kept on its line.
std::string oneLine(std::string text) {
    for (auto& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

class Phone {
public:
    Phone(std::string host, std::uint16_t port, std::string name) : work_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        auto signer = std::make_shared<SoftwareSigner>(SoftwareSigner::generate());
        const std::string id = DeviceInfo::deriveID(signer->publicKey());
        transport_ = LocalTransport::make(io_.get_executor(), id, LocalTransport::Role::phone(), {}, nullptr);
        PhoneSyncClient::Parts parts;
        parts.signer = signer;
        parts.name = std::move(name);
        parts.trust = std::make_shared<InMemoryTrustStore>();
        parts.keys = std::make_shared<InMemoryPairKeyStore>();
        parts.transport = transport_;
        client_ = PhoneSyncClient::make(io_.get_executor(), std::move(parts));
        events_ = std::thread([this, stream = client_->events()]() mutable { watch(std::move(stream)); });
        block(client_->start());
        transport_->start();
        transport_->connect(host, port);
    }

    ~Phone() {
        block(client_->closeAllTunnels());
        block(client_->stop());
        transport_->stop();
        client_.reset();
        work_.reset();
        io_.stop();
        for (auto& thread : threads_) thread.join();
        events_.detach();  // its stream ends with the client; the process ends anyway
    }

    template <typename T>
    T block(asio::awaitable<T> operation) {
        return asio::co_spawn(io_, std::move(operation), asio::use_future).get();
    }

    void pair() {
        std::optional<DiscoveredMac> chosen;
        if (!waitFor(std::chrono::seconds(30), [&] {
                auto listed = block(client_->availableMacs());
                if (!listed.empty()) chosen = listed.front();
                return chosen.has_value();
            })) {
            return say("error no computer advertised itself");
        }
        block(client_->beginPairing(chosen->id, PairingCrypto::randomBytes(PairingCrypto::nonceSize)));
        std::optional<PairingPhase> phase;
        waitFor(std::chrono::seconds(30), [&] {
            phase = block(client_->pairingPhase());
            return phase && !phase->is<PairingPhase::Waiting>();
        });
        if (!phase || !phase->is<PairingPhase::Verify>()) return report(phase);
        say("code " + phase->as<PairingPhase::Verify>()->code);
        std::string verdict;
        std::getline(std::cin, verdict);
        block(client_->confirmPairing(verdict == "yes"));
        waitFor(std::chrono::seconds(60), [&] {
            phase = block(client_->pairingPhase());
            return phase && !phase->isRunning();
        });
        report(phase);
    }

    void list(std::uint64_t after) {
        std::optional<MacState> state;
        if (!waitFor(std::chrono::seconds(20), [&] {
                state = pairedState();
                return state && state->snapshot && state->snapshot->sequence > after;
            })) {
            return say("error no snapshot");
        }
        for (const auto& server : state->snapshot->servers) {
            say("server " + std::to_string(server.port) + " " + server.id + " " + oneLine(server.processName));
        }
        say("end " + std::to_string(state->snapshot->sequence));
    }

    void connect(const std::string& host, std::uint16_t port) {
        transport_->connect(host, port);
        say("dialling " + host + ":" + std::to_string(port));
    }

    void stop(std::uint16_t port, bool force) {
        if (!pairedState()) return say("error not paired");
        auto [macID, serverID] = listed(port);
        if (serverID.empty()) return say("error nothing listed on port " + std::to_string(port));
        try {
            auto result = block(client_->stopServer(serverID, macID, force, 30));
            say("result " + std::string(rawValue(result.outcome)) + " " + oneLine(result.message));
        } catch (const std::exception& error) {
            say("error " + oneLine(error.what()));
        }
    }

    void tunnel(std::uint16_t port) {
        if (!pairedState()) return say("error not paired");
        auto [macID, serverID] = listed(port);
        if (serverID.empty()) return say("error nothing listed on port " + std::to_string(port));
        try {
            auto handle = block(client_->openTunnel(serverID, macID, 30));
            say("tunnel 127.0.0.1:" + std::to_string(handle.port));
        } catch (const std::exception& error) {
            say("error " + oneLine(error.what()));
        }
    }

    void close() {
        block(client_->closeAllTunnels());
        say("closed");
    }

    void revoke() {
        auto state = pairedState();
        if (!state) return say("error not paired");
        block(client_->unpair(state->mac.id));
        say("revoked");
    }

private:
    template <typename Condition>
    static bool waitFor(std::chrono::seconds limit, Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    static void report(const std::optional<PairingPhase>& phase) {
        if (!phase) return say("error pairing did not start");
        if (auto paired = phase->as<PairingPhase::Paired>()) return say("paired " + paired->device.id);
        if (auto rejected = phase->as<PairingPhase::Rejected>()) return say("rejected " + oneLine(rejected->message));
        if (phase->is<PairingPhase::Expired>()) return say("rejected expired");
        say("error pairing did not finish");
    }

    std::optional<MacState> pairedState() {
        for (auto& state : block(client_->macs())) {
            if (!state.revoked) return state;
        }
        return std::nullopt;
    }

    // The computer and the id of its server listed on `port`.
    std::pair<std::string, std::string> listed(std::uint16_t port) {
        auto state = pairedState();
        if (!state || !state->snapshot) return {};
        for (const auto& server : state->snapshot->servers) {
            if (server.port == port) return {state->mac.id, server.id};
        }
        return {};
    }

    void watch(PhoneClientEventStream stream) {
        for (;;) {
            std::optional<PhoneClientEvent> event;
            try {
                auto waiting = asio::co_spawn(
                    io_, [&]() -> asio::awaitable<std::optional<PhoneClientEvent>> { co_return co_await stream.next(); },
                    asio::use_future);
                event = waiting.get();
            } catch (const std::exception&) {
                return;  // the loop stopped: the program is ending
            }
            if (!event) return;
            if (auto revoked = event->as<PhoneClientEvent::MacRevokedUs>()) say("revoked-by-computer " + revoked->macID);
        }
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    std::shared_ptr<LocalTransport> transport_;
    std::shared_ptr<PhoneSyncClient> client_;
    std::thread events_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s HOST PORT [NAME]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[2]);
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "%s: not a port: %s\n", argv[0], argv[2]);
        return 2;
    }
    Phone phone(argv[1], static_cast<std::uint16_t>(port), argc == 4 ? argv[3] : "Test phone");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        int argument = 0;
        std::string flag;
        if (command == "pair") {
            phone.pair();
        } else if (command == "list") {
            std::uint64_t after = 0;
            words >> after;
            phone.list(after);
        } else if (command == "connect" && (words >> flag >> argument) && argument > 0 && argument < 65536) {
            phone.connect(flag, static_cast<std::uint16_t>(argument));
        } else if (command == "stop" && (words >> argument) && argument > 0 && argument < 65536) {
            words >> flag;
            phone.stop(static_cast<std::uint16_t>(argument), flag == "force");
        } else if (command == "tunnel" && (words >> argument) && argument > 0 && argument < 65536) {
            phone.tunnel(static_cast<std::uint16_t>(argument));
        } else if (command == "close") {
            phone.close();
        } else if (command == "revoke") {
            phone.revoke();
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            say("error unknown command: " + oneLine(line));
        }
    }
    return 0;
}
