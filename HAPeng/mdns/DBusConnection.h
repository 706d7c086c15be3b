#pragma once
// A connection to the system bus: handshake, Hello, method calls matched to their
// replies by serial, signals handed to one handler. One thread ("mdns") reads the
// socket and runs every handler; any thread may call, taking the write lock only
// for the write. Every wait ends after the time-out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "HAPeng/mdns/BusSocket.h"
#include "HAPeng/mdns/DBusMessage.h"

namespace hapmdns {

struct DBusReply {
    bool ok = false;
    DBusMessage message;
    // An error reply's name and text, or why there is no reply.
    std::string error;
    // No reply because the connection ended: the lost handler reports that once.
    bool lost = false;
};

class DBusConnection {
public:
    using SignalHandler = std::function<void(const DBusMessage&)>;
    using ReplyHandler = std::function<void(const DBusReply&)>;
    using LostHandler = std::function<void(const std::string& why)>;

    // Larger messages from the bus end the connection: nothing we ask for comes near.
    static constexpr size_t kMaxIncoming = 1024 * 1024;

    explicit DBusConnection(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    ~DBusConnection() { close(); }
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    // Connects to the system bus and says Hello. The handlers run on the reader
    // thread; onLost once, when the bus ends the connection (not on close()).
    bool open(SignalHandler onSignal, LostHandler onLost, std::string& error);
    // Waits for the reply; never from a handler (the reader thread).
    DBusReply call(DBusMessage message);
    // `onReply` runs on the reader thread, once: with the reply, or when none comes
    // in time or the connection is lost. False (and never called) when not sent.
    bool callAsync(DBusMessage message, ReplyHandler onReply);
    // Stops the reader thread and drops the calls still waiting. Not from a handler.
    void close();

    const std::string& uniqueName() const { return uniqueName_; }

private:
    struct Pending {
        BusSocket::Clock::time_point deadline;
        ReplyHandler onReply;
    };

    void readLoop();
    bool dispatchFrames(std::string& why);
    void dispatch(const DBusMessage& message);
    void expire();
    void failAll(const std::string& why);
    uint32_t takeSerial();
    bool send(const DBusMessage& message);

    const std::chrono::milliseconds timeout_;
    BusSocket socket_;
    std::string input_;
    std::string uniqueName_;
    SignalHandler onSignal_;
    LostHandler onLost_;
    std::thread reader_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> lost_{true};
    std::atomic<uint32_t> nextSerial_{1};
    std::mutex writeMutex_;
    std::mutex pendingMutex_;
    std::map<uint32_t, Pending> pending_;
};

}  // namespace hapmdns
