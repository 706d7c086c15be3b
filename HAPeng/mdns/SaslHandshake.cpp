#include "HAPeng/mdns/SaslHandshake.h"

namespace hapmdns {

namespace {
// The bus answers in one short line; anything longer is not a bus.
constexpr size_t kMaxLine = 512;
}

std::string SaslHandshake::hexUid(uid_t uid)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : std::to_string(uid)) {
        hex += digits[(unsigned char)c >> 4];
        hex += digits[(unsigned char)c & 0xf];
    }
    return hex;
}

bool SaslHandshake::run(BusSocket& socket, uid_t uid, BusSocket::Clock::time_point deadline, std::string& rest,
                        std::string& error)
{
    if (!socket.send(std::string(1, '\0') + "AUTH EXTERNAL " + hexUid(uid) + "\r\n", deadline)) {
        error = "cannot write to the bus";
        return false;
    }
    std::string received;
    size_t end = std::string::npos;
    while ((end = received.find("\r\n")) == std::string::npos) {
        if (received.size() > kMaxLine) {
            error = "the bus's answer to AUTH is too long";
            return false;
        }
        const BusSocket::Read read = socket.receive(received, deadline);
        if (read == BusSocket::Read::TimedOut) {
            error = "the bus did not answer the handshake in time";
            return false;
        }
        if (read == BusSocket::Read::Closed) {
            error = "the bus closed the connection during the handshake";
            return false;
        }
    }
    const std::string line = received.substr(0, end);
    if (line.compare(0, 3, "OK ") != 0) {
        error = "the bus refused authentication (" + line.substr(0, 80) + ")";
        return false;
    }
    rest = received.substr(end + 2);
    if (!socket.send("BEGIN\r\n", deadline)) {
        error = "cannot write to the bus";
        return false;
    }
    return true;
}

}  // namespace hapmdns
