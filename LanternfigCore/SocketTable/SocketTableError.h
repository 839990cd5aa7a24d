#pragma once

#include <stdexcept>
#include <string>

namespace lanternfig {

// Why the table of listening sockets could not be read (a system call failed:
// its name and errno) or parsed (a fixed message naming the bad value).
class SocketTableError : public std::runtime_error {
public:
    enum class Kind { unreadable, malformed };

    static SocketTableError unreadable(int errnoValue, std::string call);
    static SocketTableError malformed(std::string message);

    Kind kind() const { return kind_; }
    int errnoValue() const { return errno_; }       // unreadable only
    const std::string& call() const { return call_; }  // unreadable only
    const std::string& message() const { return message_; }  // malformed only

    bool operator==(const SocketTableError& other) const {
        return kind_ == other.kind_ && errno_ == other.errno_ && call_ == other.call_ &&
               message_ == other.message_;
    }

private:
    SocketTableError(Kind kind, int errnoValue, std::string call, std::string message);

    Kind kind_;
    int errno_ = 0;
    std::string call_;
    std::string message_;
};

}  // namespace lanternfig
