#pragma once
// A stand-in gateway's SSDP side: a UDP socket on a free loopback port that keeps the
// first datagram it gets and answers it once.
#include <string>
#include <thread>

class LoopbackResponder {
public:
    // An empty answer: stays silent.
    explicit LoopbackResponder(std::string answer);
    ~LoopbackResponder();
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    int Port() const { return port_; }
    // Read after the search has returned.
    const std::string& Received() const { return received_; }
    int SenderPort() const { return senderPort_; }
    int Count() const { return count_; }

private:
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::string received_;
    int senderPort_ = 0;
    int count_ = 0;
    std::thread thread_;  // gives up after 10 s without a datagram
};
