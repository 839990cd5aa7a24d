// Who is calling, as the bus daemon says: a caller that has left is refused,
// but a bus that does not answer in time has judged nobody.
#include <QDBusConnection>

#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "Bus/PrivateBus.h"
#include "Shortcuts/BusCaller.h"
#include "Support/UniqueFd.h"

namespace lanternfig {
namespace {

// A D-Bus peer that lets a client in and then never answers anything, as a
// bus daemon too busy to answer in time looks to its client.
class SilentPeer {
public:
    SilentPeer() {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != sizeof random) return;
        name_ = "lanternfig-test-silent-";
        for (unsigned char byte : random) name_ += std::to_string(byte);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name_.data(), name_.size());
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.get(), 1) != 0) {
            name_.clear();
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentPeer() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        if (client_) ::shutdown(client_.get(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }

    QString address() const { return QString::fromStdString("unix:abstract=" + name_); }

private:
    void serve() {
        client_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client_) return;
        std::string lines;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(client_.get(), buffer, sizeof buffer);
            if (n <= 0) return;
            lines.append(buffer, static_cast<std::size_t>(n));
            // The handshake is answered; whatever follows BEGIN is read and dropped.
            for (std::size_t end; (end = lines.find("\r\n")) != std::string::npos; lines.erase(0, end + 2)) {
                const std::string line = lines.substr(0, end);
                std::string answer;
                if (line.find("AUTH") != std::string::npos) answer = "OK 0123456789abcdef0123456789abcdef\r\n";
                if (line == "NEGOTIATE_UNIX_FD") answer = "ERROR\r\n";
                if (!answer.empty() && ::write(client_.get(), answer.data(), answer.size()) < 0) return;
                if (line == "BEGIN") lines.clear();
            }
            if (lines.size() > 4096) lines.clear();
        }
    }

    std::string name_;
    UniqueFd listener_;
    UniqueFd client_;
    std::thread thread_;
};

// Before, a check that only timed out told the caller it was not allowed
// ("could not identify the calling process"), which happened to about one
// `lanternfig copy` in twenty under a flood on the bus.
TEST(SessionBusCaller, ABusThatDoesNotAnswerInTimeJudgesNobody) {
    SilentPeer peer;
    QDBusConnection bus = QDBusConnection::connectToPeer(peer.address(), QStringLiteral("silent-peer"));
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    EXPECT_FALSE(BusCaller::judge(bus, QStringLiteral(":1.5"), std::chrono::milliseconds(300)).has_value());
    QDBusConnection::disconnectFromPeer(QStringLiteral("silent-peer"));
}

TEST(SessionBusCaller, ACallerThatHasLeftIsRefused) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    QString gone;
    {
        testing::ExtraBusConnection caller(QStringLiteral("leaving-caller"));
        gone = caller.bus().baseService();
    }
    const auto verdict = BusCaller::judge(QDBusConnection::sessionBus(), gone, std::chrono::milliseconds(5000));
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, PeerVerdict::denied("could not identify the calling process"));
}

}  // namespace
}  // namespace lanternfig
