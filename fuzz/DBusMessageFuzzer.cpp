// Any bytes as a message from the system bus, as kitserver's announcement reads the
// mDNS daemon's replies and signals. A message that decodes must encode and decode
// to the same message, and encode to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HAPeng/mdns/DBusMessage.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool Same(const hapmdns::DBusMessage& a, const hapmdns::DBusMessage& b)
{
    return a.type == b.type && a.flags == b.flags && a.serial == b.serial && a.replySerial == b.replySerial &&
           a.path == b.path && a.interface == b.interface && a.member == b.member && a.errorName == b.errorName &&
           a.destination == b.destination && a.sender == b.sender && a.body == b.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::size_t length = hapmdns::DBusMessage::frameLength(bytes, error);
    if (length == 0 || length > bytes.size()) return 0;
    hapmdns::DBusMessage message;
    if (!hapmdns::DBusMessage::decode(bytes.substr(0, length), message, error)) return 0;

    const std::string encoded = message.encode();
    hapmdns::DBusMessage again;
    fuzz::Require(hapmdns::DBusMessage::frameLength(encoded, error) == encoded.size(),
                  "an encoded message does not frame as itself", error);
    fuzz::Require(hapmdns::DBusMessage::decode(encoded, again, error), "an encoded message does not decode", error);
    fuzz::Require(Same(message, again), "decode, encode, decode changed the message", encoded);
    fuzz::Require(again.encode() == encoded, "a decoded message encodes to other bytes", encoded);
    return 0;
}
