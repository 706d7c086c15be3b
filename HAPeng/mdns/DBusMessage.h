#pragma once
// One D-Bus message: its header fields and body, encoded to and decoded from the
// little-endian wire format.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HAPeng/mdns/DBusValue.h"

namespace hapmdns {

enum class DBusMessageType : uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

struct DBusMessage {
    static constexpr size_t kFixedHeader = 16;
    // The wire format's limit on a whole message.
    static constexpr size_t kMaxLength = 128u * 1024 * 1024;
    static constexpr uint8_t kNoReplyExpected = 0x1;

    DBusMessageType type = DBusMessageType::MethodCall;
    uint8_t flags = 0;
    uint32_t serial = 0;
    uint32_t replySerial = 0;
    std::string path;
    std::string interface;
    std::string member;
    std::string errorName;
    std::string destination;
    std::string sender;
    std::vector<DBusValue> body;

    static DBusMessage methodCall(std::string destination, std::string path, std::string interface,
                                  std::string member, std::vector<DBusValue> body = {});

    // The body's signature, from its values.
    std::string signature() const;
    // The whole message with `serial` (non-zero) in its header.
    std::string encode() const;
    // Length of the whole message from its first kFixedHeader bytes; 0 and `error`
    // when that header is unusable (byte order, version, lengths).
    static size_t frameLength(const std::string& data, std::string& error);
    // One whole message, exactly frameLength() bytes.
    static bool decode(const std::string& frame, DBusMessage& out, std::string& error);
};

}  // namespace hapmdns
