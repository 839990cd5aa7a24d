#include "Support/SortedJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Support/Base64.h"
#include "Support/OutsideText.h"

namespace lanternfig::json {

EncodingError::EncodingError(std::string key, const std::string& reason)
    : std::runtime_error("encoding \"" + key + "\": " + reason), key_(std::move(key)) {}

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not
// one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The code point of the valid sequence of `length` bytes at `i`.
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (length) {
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        default: return byte(0);
    }
}

// "\uXXXX", as a surrogate pair above the Basic Multilingual Plane.
void appendEscape(std::string& out, char32_t code) {
    static constexpr char hex[] = "0123456789abcdef";
    auto unit = [&out](std::uint32_t u) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 15];
    };
    if (code > 0xFFFF) {
        const std::uint32_t v = code - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
    } else {
        unit(code);
    }
}

}  // namespace

char* writeNumber(double value, char* out, std::string_view key) {
    if (!std::isfinite(value)) throw EncodingError(std::string(key), "number is not finite");
    if (value == 0) {
        *out = '0';  // -0 equals 0, and equal values give equal bytes
        return out + 1;
    }
    // Plain digits in the range people read (and where every date lies);
    // exponent form only for extremes, where fixed form would run to
    // hundreds of digits. Both forms are the shortest that round-trips.
    double magnitude = std::fabs(value);
    auto format = (magnitude < 1e-6 || magnitude >= 1e21) ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, ec] = std::to_chars(out, out + maxNumberLength, value, format);
    if (ec != std::errc()) throw EncodingError(std::string(key), "number cannot be formatted");
    return end;
}

void appendString(std::string& out, std::string_view s, WriteOptions options) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Runs of printable ASCII that needs no escape go in whole: ids, names
        // and keys are mostly that.
        const std::size_t run = i;
        while (i < s.size() && s[i] >= 0x20 && s[i] < 0x7F && s[i] != '"' && s[i] != '\\' && s[i] != '/') ++i;
        out.append(s, run, i - run);
        if (i == s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t length = validSequenceLength(s, i);
            if (length == 0) {
                out += replacementCharacter;
                ++i;
            } else {
                const char32_t code = codePointAt(s, i, length);
                if (options.escapeInvisible && OutsideText::isInvisibleControl(code)) {
                    appendEscape(out, code);
                } else {
                    out.append(s.substr(i, length));
                }
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += options.escapeSlashes ? "\\/" : "/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || (c == 0x7F && options.escapeInvisible)) {
                    appendEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

namespace {

class Writer {
public:
    explicit Writer(WriteOptions options) : options_(options) {}

    std::string take() { return std::move(out_); }

    void write(const Json& value, std::string_view key) {
        switch (value.type()) {
            case Json::value_t::null: out_ += "null"; break;
            case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer: appendNumber(value.get<std::int64_t>()); break;
            case Json::value_t::number_unsigned: appendNumber(value.get<std::uint64_t>()); break;
            case Json::value_t::number_float: {
                char number[maxNumberLength];
                out_.append(number, writeNumber(value.get<double>(), number, key));
                break;
            }
            case Json::value_t::string: appendString(out_, value.get_ref<const std::string&>(), options_); break;
            case Json::value_t::binary: {
                const auto& bytes = value.get_binary();
                // A string like any other: its "/" characters are escaped too.
                appendString(out_, Base64::encode(std::span(bytes.data(), bytes.size())), options_);
                break;
            }
            case Json::value_t::array: writeArray(value, key); break;
            case Json::value_t::object: writeObject(value); break;
            case Json::value_t::discarded: throw EncodingError(std::string(key), "discarded value");
        }
    }

private:
    void writeArray(const Json& array, std::string_view key) {
        out_ += '[';
        bool first = true;
        ++depth_;
        for (const auto& element : array) {
            if (!first) out_ += ',';
            first = false;
            newLine();
            write(element, key);
        }
        --depth_;
        if (!first) newLine();
        out_ += ']';
    }

    // Line break and indentation before a member, an element or a closing
    // bracket; nothing in the compact form.
    void newLine() {
        if (!options_.pretty) return;
        out_ += '\n';
        out_.append(2 * depth_, ' ');
    }

    void writeObject(const Json& object) {
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (const auto& [k, v] : object.items()) members.emplace_back(&k, &v);
        // std::string compares as unsigned bytes, which is the order readers
        // that re-create the bytes (signature checks) rely on.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out_ += '{';
        bool first = true;
        ++depth_;
        for (const auto& [k, v] : members) {
            if (!first) out_ += ',';
            first = false;
            newLine();
            appendString(out_, *k, options_);
            out_ += options_.pretty ? ": " : ":";
            write(*v, *k);
        }
        --depth_;
        if (!first) newLine();
        out_ += '}';
    }

    template <typename Integer>
    void appendNumber(Integer n) {
        char buffer[32];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
        out_.append(buffer, end);
    }

    WriteOptions options_;
    std::size_t depth_ = 0;
    std::string out_;
};

}  // namespace

std::string writeSorted(const Json& value, WriteOptions options) {
    Writer writer(options);
    writer.write(value, "");
    return writer.take();
}

}  // namespace lanternfig::json
