#pragma once
// A stand-in gateway's SSDP side: a UDP socket on a free loopback port that keeps the
// first datagram it gets and answers it once.
#include <mutex>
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
    // What came before the answer went out.
    std::string Received() const;
    int SenderPort() const;
    int Count() const;

private:
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string received_;  // guarded by mutex_
    int senderPort_ = 0;    // guarded by mutex_
    int count_ = 0;         // guarded by mutex_
    std::thread thread_;  // gives up after 10 s without a datagram
};
