#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Support/UniqueFd.h"

namespace lanternfig::testing {

// A bus of somebody else's on a socket name the test chooses (a file's
// path, or an abstract name): it accepts any client's authentication under
// a guid of its own, and notes how far each client got. A client that sends
// BEGIN after that has taken it for its bus; it is then closed, so a client
// fooled into it finds out at once instead of waiting for an answer.
class StrangerBus {
public:
    static constexpr const char* guid = "5772616e67657273427573476f746368";

    // Listens on `name`; an abstract name may still be held by a process
    // that is ending, so binding is tried again for a few seconds.
    StrangerBus(const std::string& name, bool abstract) : stop_(::eventfd(0, EFD_CLOEXEC)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        if (name.size() + offset >= sizeof address.sun_path) throw std::runtime_error("socket name too long");
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                                   (abstract ? 0 : 1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) break;
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("bind " + name + ": " + std::strerror(errno));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (::listen(listener_.get(), 64) != 0) throw std::runtime_error("listen " + name);
        thread_ = std::thread([this] { serve(); });
    }
    ~StrangerBus() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
    StrangerBus(const StrangerBus&) = delete;
    StrangerBus& operator=(const StrangerBus&) = delete;

    // Clients that connected at all, and those that went past the handshake.
    int connections() const { return connections_; }
    int pastHandshake() const { return pastHandshake_; }

private:
    struct Client {
        UniqueFd socket;
        std::string said;
    };

    void serve() {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> ends = {{stop_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
            for (const auto& client : clients) ends.push_back({client.socket.get(), POLLIN, 0});
            if (::poll(ends.data(), ends.size(), -1) < 0) continue;
            if (ends[0].revents) return;
            if (ends[1].revents & POLLIN) {
                clients.push_back({UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)), {}});
                ++connections_;
            }
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (!ends[i + 2].revents) continue;
                if (!answer(clients[i])) clients[i].socket = UniqueFd();
            }
            std::erase_if(clients, [](const Client& client) { return !client.socket; });
        }
    }

    // Answers what `client` sent; false once it is to be closed.
    bool answer(Client& client) {
        char bytes[4096];
        const ssize_t n = ::recv(client.socket.get(), bytes, sizeof bytes, 0);
        if (n <= 0) return false;
        client.said.append(bytes, static_cast<std::size_t>(n));
        for (auto end = client.said.find("\r\n"); end != std::string::npos; end = client.said.find("\r\n")) {
            std::string line = client.said.substr(0, end);
            client.said.erase(0, end + 2);
            if (!line.empty() && line.front() == '\0') line.erase(0, 1);
            if (line == "BEGIN") {
                ++pastHandshake_;
                return false;
            }
            const std::string reply = line.starts_with("AUTH") ? std::string("OK ") + guid + "\r\n" : "ERROR\r\n";
            ::send(client.socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        return true;
    }

    UniqueFd stop_;
    UniqueFd listener_;
    std::atomic<int> connections_ = 0;
    std::atomic<int> pastHandshake_ = 0;
    std::thread thread_;
};

}  // namespace lanternfig::testing
