#include "HAPeng/mdns/DBusConnection.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "HAPeng/mdns/SaslHandshake.h"

namespace hapmdns {

namespace {
// How often the reader looks for replies past their time-out when the bus is quiet.
constexpr std::chrono::milliseconds kTick{100};

std::string describe(const DBusMessage& error)
{
    std::string text = error.errorName;
    if (!error.body.empty() && error.body[0].code() == 's')
        text += ": " + error.body[0].asText();
    return text;
}
}  // namespace

bool DBusConnection::open(SignalHandler onSignal, LostHandler onLost, std::string& error)
{
    close();
    const auto endpoints = BusAddress::systemBus(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
    if (endpoints.empty()) {
        error = "DBUS_SYSTEM_BUS_ADDRESS names no unix socket";
        return false;
    }
    const auto deadline = BusSocket::Clock::now() + timeout_;
    if (!socket_.connect(endpoints, timeout_, error))
        return false;
    input_.clear();
    if (!SaslHandshake::run(socket_, ::getuid(), deadline, input_, error)) {
        socket_.close();
        return false;
    }
    onSignal_ = std::move(onSignal);
    onLost_ = std::move(onLost);
    closing_ = false;
    lost_ = false;
    reader_ = std::thread([this] { readLoop(); });

    const DBusReply hello = call(DBusMessage::methodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "Hello"));
    if (!hello.ok || hello.message.signature() != "s") {
        error = "Hello: " + (hello.ok ? std::string("unexpected reply") : hello.error);
        close();
        return false;
    }
    uniqueName_ = hello.message.body[0].asText();
    return true;
}

uint32_t DBusConnection::takeSerial()
{
    uint32_t serial = nextSerial_++;
    // 0 is not a serial; after a wrap-around the numbering goes on from 1.
    while (serial == 0)
        serial = nextSerial_++;
    return serial;
}

bool DBusConnection::send(const DBusMessage& message)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    return socket_.send(message.encode(), BusSocket::Clock::now() + timeout_);
}

bool DBusConnection::callAsync(DBusMessage message, ReplyHandler onReply)
{
    if (lost_)
        return false;
    message.type = DBusMessageType::MethodCall;
    const uint32_t serial = message.serial = takeSerial();
    {
        // Registered before the write: the reply may come back before send() returns.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_[serial] = Pending{BusSocket::Clock::now() + timeout_, std::move(onReply)};
    }
    if (send(message))
        return true;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.erase(serial);
    return false;
}

DBusReply DBusConnection::call(DBusMessage message)
{
    if (std::this_thread::get_id() == reader_.get_id())
        return {false, {}, "blocking call on the bus's own thread"};
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        DBusReply reply;
    };
    auto waiter = std::make_shared<Waiter>();
    const bool sent = callAsync(std::move(message), [waiter](const DBusReply& reply) {
        std::lock_guard<std::mutex> lock(waiter->mutex);
        waiter->reply = reply;
        waiter->answered = true;
        waiter->done.notify_all();
    });
    if (!sent)
        return {false, {}, "cannot write to the bus"};
    std::unique_lock<std::mutex> lock(waiter->mutex);
    // A little beyond the reader's own expiry, which answers first.
    if (!waiter->done.wait_for(lock, timeout_ + 2 * kTick, [&] { return waiter->answered; }))
        return {false, {}, "no reply in time"};
    return waiter->reply;
}

void DBusConnection::close()
{
    closing_ = true;
    socket_.shutdown();
    if (reader_.joinable())
        reader_.join();
    socket_.close();
    lost_ = true;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.clear();
}

void DBusConnection::readLoop()
{
    pthread_setname_np(pthread_self(), "mdns");
    std::string why;
    for (;;) {
        if (!dispatchFrames(why))
            break;
        expire();
        const BusSocket::Read read = socket_.receive(input_, BusSocket::Clock::now() + kTick);
        if (closing_)
            return;
        if (read == BusSocket::Read::Closed) {
            why = "the bus closed the connection";
            break;
        }
    }
    lost_ = true;
    failAll("connection lost: " + why);
    if (onLost_ && !closing_)
        onLost_(why);
}

bool DBusConnection::dispatchFrames(std::string& why)
{
    while (input_.size() >= DBusMessage::kFixedHeader) {
        std::string error;
        const size_t length = DBusMessage::frameLength(input_, error);
        if (length == 0 || length > kMaxIncoming) {
            // Without a usable length the stream cannot be followed any further.
            why = "unreadable message from the bus (" + (length ? std::string("too long") : error) + ")";
            return false;
        }
        if (input_.size() < length)
            return true;
        const std::string frame = input_.substr(0, length);
        input_.erase(0, length);
        DBusMessage message;
        // A malformed message is dropped; its length was sound, so the next one is found.
        if (DBusMessage::decode(frame, message, error))
            dispatch(message);
        if (closing_)
            return true;
    }
    return true;
}

void DBusConnection::dispatch(const DBusMessage& message)
{
    switch (message.type) {
    case DBusMessageType::MethodReturn:
    case DBusMessageType::Error: {
        ReplyHandler onReply;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            const auto it = pending_.find(message.replySerial);
            if (it == pending_.end())
                return;
            onReply = std::move(it->second.onReply);
            pending_.erase(it);
        }
        if (message.type == DBusMessageType::MethodReturn)
            onReply({true, message, ""});
        else
            onReply({false, message, describe(message)});
        break;
    }
    case DBusMessageType::Signal:
        if (onSignal_)
            onSignal_(message);
        break;
    case DBusMessageType::MethodCall:
        // We offer no methods; a caller waiting for a reply gets a plain refusal.
        if (!(message.flags & DBusMessage::kNoReplyExpected) && !message.sender.empty()) {
            DBusMessage refusal;
            refusal.type = DBusMessageType::Error;
            refusal.flags = DBusMessage::kNoReplyExpected;
            refusal.errorName = "org.freedesktop.DBus.Error.UnknownMethod";
            refusal.replySerial = message.serial;
            refusal.destination = message.sender;
            refusal.serial = takeSerial();
            send(refusal);
        }
        break;
    }
}

void DBusConnection::expire()
{
    std::vector<ReplyHandler> late;
    {
        const auto now = BusSocket::Clock::now();
        std::lock_guard<std::mutex> lock(pendingMutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.deadline <= now) {
                late.push_back(std::move(it->second.onReply));
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const ReplyHandler& onReply : late)
        onReply({false, {}, "no reply in time"});
}

void DBusConnection::failAll(const std::string& why)
{
    std::map<uint32_t, Pending> failed;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        failed.swap(pending_);
    }
    for (auto& entry : failed)
        entry.second.onReply({false, {}, why, true});
}

}  // namespace hapmdns
