#pragma once

// Calls at the limits of what the bus daemon takes, built with libdbus as
// any program could: the daemon adds its sender field to each before it
// passes it on, which takes it past the protocol's greatest lengths.
#include <dbus/dbus.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Shortcuts/ShortcutsBus.h"

namespace lanternfig::testing {

// The bytes a call has when sent, for working out a length.
inline std::size_t marshalledSize(DBusMessage* message, std::uint32_t* fieldsLength = nullptr) {
    char* bytes = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &bytes, &length)) return 0;
    if (fieldsLength) std::memcpy(fieldsLength, bytes + 12, 4);  // this machine's byte order, as libdbus writes it
    dbus_free(bytes);
    return static_cast<std::size_t>(length);
}

inline DBusMessage* shortcutCall(const std::string& destination, const std::string& path) {
    return dbus_message_new_method_call(destination.c_str(), path.c_str(), ShortcutsBus::interfaceName.data(),
                                        "IsPortInUse");
}

inline void appendBytes(DBusMessage* message, const std::vector<unsigned char>& bytes, std::size_t count) {
    DBusMessageIter arguments, array;
    dbus_message_iter_init_append(message, &arguments);
    const unsigned char* data = bytes.data();
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "y", &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, static_cast<int>(count));
    dbus_message_iter_close_container(&arguments, &array);
}

// A call wanting no answer of exactly 2^27 bytes, the longest the bus
// daemon takes: two arrays of bytes, as one holds at most 2^26. False when
// it could not be sent.
inline bool sendLongestCall(DBusConnection* connection, const std::string& destination) {
    constexpr std::size_t longest = std::size_t{1} << 27, firstArray = std::size_t{1} << 26;
    const std::vector<unsigned char> bytes(firstArray, 'x');
    DBusMessage* empty = shortcutCall(destination, std::string(ShortcutsBus::objectPath));
    appendBytes(empty, bytes, 0);
    appendBytes(empty, bytes, 0);
    const std::size_t overhead = marshalledSize(empty);
    dbus_message_unref(empty);
    if (overhead == 0) return false;

    DBusMessage* call = shortcutCall(destination, std::string(ShortcutsBus::objectPath));
    appendBytes(call, bytes, firstArray);
    appendBytes(call, bytes, longest - firstArray - overhead);
    dbus_message_set_no_reply(call, TRUE);
    const bool sent = dbus_connection_send(connection, call, nullptr);
    dbus_message_unref(call);
    dbus_connection_flush(connection);
    return sent;
}

// A call wanting no answer whose header fields are a few bytes short of
// 2^26 (the longest array), through an object path that long.
inline bool sendLongestHeaderCall(DBusConnection* connection, const std::string& destination) {
    constexpr std::uint32_t longestArray = std::uint32_t{1} << 26;
    DBusMessage* shortPath = shortcutCall(destination, "/a");
    std::uint32_t fields = 0;
    const bool measured = marshalledSize(shortPath, &fields) > 0;
    dbus_message_unref(shortPath);
    if (!measured) return false;
    // Padding after the path moves the fields' length by up to 7 bytes either
    // way; the sender field the daemon adds is longer than that.
    const std::size_t pathLength = longestArray - 12 - (fields - 2);
    DBusMessage* call = shortcutCall(destination, "/" + std::string(pathLength - 1, 'a'));
    if (!call) return false;
    dbus_message_set_no_reply(call, TRUE);
    const bool sent = dbus_connection_send(connection, call, nullptr);
    dbus_message_unref(call);
    dbus_connection_flush(connection);
    return sent;
}

}  // namespace lanternfig::testing
