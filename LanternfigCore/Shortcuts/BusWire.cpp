/*
 * Decodes as much of a D-Bus message as its length and sender need, and builds one kind of
 * message, an error reply. `readHead` turns the first 16 bytes into a `Head`; `senderOf` takes
 * that `Head` with the header bytes and runs a `FieldReader` over them. `errorReply` goes the
 * other way with two `Writer`s, the body first, because the head states the body's length. Numbers
 * are read in the byte order the message declares and written little-endian.
 */
#include "Shortcuts/BusWire.h"

namespace lanternfig::BusWire {

namespace {

// The header field that names the sender (the bus daemon fills it in).
constexpr std::uint8_t senderField = 7;
constexpr std::uint8_t errorNameField = 4;
constexpr std::uint8_t replySerialField = 5;
constexpr std::uint8_t destinationField = 6;
constexpr std::uint8_t signatureField = 8;

// Rounds up to a multiple of `alignment`: 21 to 8 gives (21 + 7) / 8 * 8 = 24, and 24 stays 24.
std::uint64_t alignedTo(std::uint64_t at, std::uint64_t alignment) { return (at + alignment - 1) / alignment * alignment; }

// Takes the most significant byte first, which is index 3 in little-endian: 01 02 00 00 gives
// 0x201, 513. The caller must have checked that four bytes are there.
std::uint32_t number32(std::string_view bytes, std::size_t at, bool littleEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(littleEndian ? 3 - i : i)]);
        value = value << 8 | byte;
    }
    return value;
}

// Walks header fields, each a struct (byte code, variant), aligned to 8.
class FieldReader {
public:
    // `end` must not lie past the end of `header`, since reads are checked against `end` alone;
    // `senderOf` sees to that.
    FieldReader(std::string_view header, std::size_t end, bool littleEndian)
        : header_(header), end_(end), littleEndian_(littleEndian) {}

    // The sender's name, or nothing.
    std::optional<std::string> sender() {
        while (true) {
            at_ = alignedTo(at_, 8);
            if (at_ >= end_) return std::nullopt;
            const auto code = static_cast<std::uint8_t>(header_[at_++]);
            auto signature = signatureText();
            // Only a single basic type can be stepped over here.
            if (!signature || signature->size() != 1) return std::nullopt;
            std::optional<std::string> value;
            if (!skipValue((*signature)[0], value)) return std::nullopt;
            if (code == senderField && (*signature)[0] == 's') return value;
        }
    }

private:
    // The sum is taken in 64 bits, so a length near 2^32 read from the message can't wrap round to
    // a small number and pass.
    bool has(std::uint64_t count) const { return at_ + count <= end_; }

    // A signature: a length byte, the text and a NUL.
    std::optional<std::string> signatureText() {
        if (!has(1)) return std::nullopt;
        const auto length = static_cast<std::uint8_t>(header_[at_++]);
        if (!has(std::uint64_t{length} + 1) || header_[at_ + length] != '\0') return std::nullopt;
        std::string text(header_.substr(at_, length));
        at_ += std::uint64_t{length} + 1;
        return text;
    }

    // The size of these types is also their alignment: from offset 21, an 8-byte value starts at
    // 24 and leaves `at_` at 32.
    bool fixed(std::uint64_t size) {
        at_ = alignedTo(at_, size);
        if (!has(size)) return false;
        at_ += size;
        return true;
    }

    // Moves `at_` past one value, and sets `text` only for the types that hold text. A container
    // ends in `default`, which ends the whole walk: without its length, the next field can't be
    // found.
    bool skipValue(char type, std::optional<std::string>& text) {
        switch (type) {
        case 'y': return fixed(1);
        case 'n':
        case 'q': return fixed(2);
        case 'b':
        case 'i':
        case 'u':
        case 'h': return fixed(4);
        case 'x':
        case 't':
        case 'd': return fixed(8);
        case 'g': {
            text = signatureText();
            return text.has_value();
        }
        case 's':
        case 'o': {
            at_ = alignedTo(at_, 4);
            if (!has(4)) return false;
            const std::uint32_t length = number32(header_, at_, littleEndian_);
            at_ += 4;
            // The length leaves out the closing NUL, so one byte more must be there, and be zero.
            if (!has(std::uint64_t{length} + 1) || header_[at_ + length] != '\0') return false;
            text = std::string(header_.substr(at_, length));
            at_ += std::uint64_t{length} + 1;
            return true;
        }
        default: return false;
        }
    }

    std::string_view header_;
    std::uint64_t end_;
    bool littleEndian_;
    // Offsets index the whole message, so the walk starts just behind the head.
    std::uint64_t at_ = headSize;
};

// Writes little-endian values with the protocol's alignment.
class Writer {
public:
    std::string bytes;

    // Padding counts from the start of this writer's own bytes. A body written apart is therefore
    // aligned rightly only if it is then joined on at a multiple of 8.
    void pad(std::size_t alignment) { bytes.resize(alignedTo(bytes.size(), alignment), '\0'); }
    void byte(std::uint8_t value) { bytes += static_cast<char>(value); }
    void number32(std::uint32_t value) {
        pad(4);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void string(std::string_view text) {
        number32(static_cast<std::uint32_t>(text.size()));
        bytes += text;
        byte(0);
    }
    void signature(std::string_view text) {
        byte(static_cast<std::uint8_t>(text.size()));
        bytes += text;
        byte(0);
    }
    void stringField(std::uint8_t code, std::string_view text) {
        pad(8);
        byte(code);
        signature("s");
        string(text);
    }
};

}  // namespace

std::optional<Head> readHead(std::string_view bytes) {
    if (bytes.size() < headSize) return std::nullopt;
    Head head;
    if (bytes[0] == 'B') {
        head.littleEndian = false;
    } else if (bytes[0] != 'l') {
        return std::nullopt;
    }
    head.type = static_cast<std::uint8_t>(bytes[1]);
    head.flags = static_cast<std::uint8_t>(bytes[2]);
    if (head.type == 0 || bytes[3] != 1) return std::nullopt;
    const std::uint32_t bodyLength = number32(bytes, 4, head.littleEndian);
    head.serial = number32(bytes, 8, head.littleEndian);
    head.fieldsLength = number32(bytes, 12, head.littleEndian);
    // The padding before the body counts, the body's own end is not padded: 61 bytes of fields and
    // a body of 10 give 16 + 61 = 77, rounded to 80, and 90 in all. Widening to 64 bits first
    // keeps two large lengths from overflowing.
    head.total = alignedTo(headSize + std::uint64_t{head.fieldsLength}, 8) + bodyLength;
    return head;
}

std::optional<std::string> senderOf(const Head& head, std::string_view header) {
    const std::uint64_t end = headSize + std::uint64_t{head.fieldsLength};
    if (header.size() < end) return std::nullopt;
    return FieldReader(header, end, head.littleEndian).sender();
}

std::string errorReply(std::uint32_t serial, std::uint32_t replySerial, std::string_view destination,
                       std::string_view errorName, std::string_view message) {
    Writer body;
    body.string(message);

    Writer out;
    out.bytes = {'l', static_cast<char>(error), static_cast<char>(noReplyExpected), 1};
    out.number32(static_cast<std::uint32_t>(body.bytes.size()));
    out.number32(serial);
    out.number32(0);  // the fields' length, once they are written
    out.stringField(errorNameField, errorName);
    out.pad(8);
    out.byte(replySerialField);
    out.signature("u");
    out.number32(replySerial);
    out.stringField(destinationField, destination);
    out.pad(8);
    out.byte(signatureField);
    // The field's value is itself a signature: first the variant's type, "g", then the body's, one
    // string.
    out.signature("g");
    out.signature("s");
    // Measured before the last padding, which the length must not include. It goes over the zero
    // at offset 12, behind the four single bytes and two numbers.
    const auto fieldsLength = static_cast<std::uint32_t>(out.bytes.size() - headSize);
    for (int i = 0; i < 4; ++i) out.bytes[12 + static_cast<std::size_t>(i)] = static_cast<char>(fieldsLength >> (8 * i));
    out.pad(8);
    return out.bytes + body.bytes;
}

}  // namespace lanternfig::BusWire
