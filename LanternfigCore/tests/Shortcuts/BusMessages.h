#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// D-Bus messages as the bus daemon passes them on, written byte by byte for
// the tests of the application's bus relay: a method call with header
// fields and a body of bytes.
namespace lanternfig::testing {

class BusMessage {
public:
    explicit BusMessage(bool littleEndian = true, std::uint8_t type = 1) : littleEndian_(littleEndian), type_(type) {}

    // A message (a call unless another type was given) from `sender` with
    // `bodySize` bytes of arguments (one array of bytes). `containerFirst` puts a header field holding a struct before
    // the sender, as no daemon does but the protocol allows.
    std::string call(std::string_view sender, std::uint32_t serial, std::size_t bodySize, std::uint8_t flags = 0,
                     bool containerFirst = false) {
        bytes_.clear();
        bytes_ += littleEndian_ ? 'l' : 'B';
        bytes_ += static_cast<char>(type_);
        bytes_ += static_cast<char>(flags);
        bytes_ += static_cast<char>(1);
        const std::size_t arrayBytes = bodySize >= 4 ? bodySize - 4 : 0;
        number32(static_cast<std::uint32_t>(4 + arrayBytes));
        number32(serial);
        number32(0);
        if (containerFirst) {
            pad(8);
            bytes_ += static_cast<char>(200);  // a code no daemon uses
            signature("(y)");
            pad(8);
            bytes_ += 'x';
        }
        stringField(1, "o", "/dev/lanternfig/Lanternfig");
        stringField(3, "s", "IsPortInUse");
        stringField(7, "s", sender);
        pad(8);
        bytes_ += static_cast<char>(8);
        signature("g");
        signature("ay");
        const auto fields = static_cast<std::uint32_t>(bytes_.size() - 16);
        put32(12, fields);
        pad(8);
        number32(static_cast<std::uint32_t>(arrayBytes));
        bytes_.append(arrayBytes, 'x');
        return bytes_;
    }

private:
    void pad(std::size_t alignment) { bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, '\0'); }
    void put32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = littleEndian_ ? 8 * i : 8 * (3 - i);
            bytes_[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> shift);
        }
    }
    void number32(std::uint32_t value) {
        pad(4);
        bytes_.append(4, '\0');
        put32(bytes_.size() - 4, value);
    }
    void signature(std::string_view text) {
        bytes_ += static_cast<char>(text.size());
        bytes_ += text;
        bytes_ += '\0';
    }
    void stringField(std::uint8_t code, std::string_view type, std::string_view text) {
        pad(8);
        bytes_ += static_cast<char>(code);
        signature(type);
        number32(static_cast<std::uint32_t>(text.size()));
        bytes_ += text;
        bytes_ += '\0';
    }

    bool littleEndian_;
    std::uint8_t type_;
    std::string bytes_;
};

}  // namespace lanternfig::testing
