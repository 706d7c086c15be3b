#pragma once
// The bus's text handshake before the binary protocol: a nul byte, AUTH EXTERNAL
// with our uid (the bus checks it against the socket's credentials), OK, BEGIN.
#include <sys/types.h>

#include <string>

#include "HAPeng/mdns/BusSocket.h"

namespace hapmdns {

class SaslHandshake {
public:
    // True once BEGIN is sent; bytes received after the OK line stay in `rest`.
    static bool run(BusSocket& socket, uid_t uid, BusSocket::Clock::time_point deadline, std::string& rest,
                    std::string& error);
    // The AUTH line's argument: the uid in decimal, each digit as two hex digits.
    static std::string hexUid(uid_t uid);
};

}  // namespace hapmdns
