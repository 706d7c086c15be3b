#pragma once
// The unix stream socket to the bus. Every wait is bounded by a deadline so a
// stuck bus never holds a caller longer than its time-out.
#include <chrono>
#include <string>
#include <vector>

#include "HAPeng/mdns/BusAddress.h"

namespace hapmdns {

class BusSocket {
public:
    using Clock = std::chrono::steady_clock;
    enum class Read { Data, TimedOut, Closed };

    BusSocket() = default;
    ~BusSocket() { close(); }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;

    // The first endpoint that accepts; the last failure in `error` otherwise.
    bool connect(const std::vector<BusEndpoint>& endpoints, std::chrono::milliseconds timeout, std::string& error);
    // All of `bytes`, or false when the peer is gone or the deadline passes.
    bool send(const std::string& bytes, Clock::time_point deadline);
    // Appends whatever arrives before the deadline to `buffer`.
    Read receive(std::string& buffer, Clock::time_point deadline);
    // Wakes a receive() blocked on another thread; close() only after it returned.
    void shutdown();
    void close();

private:
    int fd_ = -1;
};

}  // namespace hapmdns
