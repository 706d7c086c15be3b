/*
 * A fake message bus for tests: it listens on a unix socket, accepts a single client, checks its
 * text handshake, and then parses binary frames and answers each method call on behalf of both the
 * bus and the daemon behind it. A background thread runs serve(), which feeds bytes first to
 * handshake() and then, frame by frame, to answer(). The test thread steers the answers through
 * setters and reads back the recorded calls. mutex_ guards the settings, the call log and the
 * serial counter, and changed_ wakes the waiters. writeMutex_ separately guards client_ and every
 * send, so replies and test-sent signals never interleave on the socket.
 */
#include "tests/mdns/FakeBus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

using hapmdns::DBusMessage;
using hapmdns::DBusMessageType;
using hapmdns::DBusValue;

// The path must leave room for its terminating nul, so a path exactly as long as sun_path is
// rejected; the memcpy copies size + 1 bytes to include that nul. Any stale socket file is
// unlinked first, or bind would fail.
FakeBus::FakeBus(const std::string& socketPath) : path_(socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen on " + socketPath);
    // The thread starts last, so serve() only ever sees a listening socket.
    thread_ = std::thread([this] { serve(); });
}

// stopping_ is polled by serve() at least every 20 ms, so the join returns promptly; descriptors
// are closed only after the join, so the thread never touches a closed one.
FakeBus::~FakeBus()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
    if (client_ >= 0)
        ::close(client_);
    ::close(listener_);
    ::unlink(path_.c_str());
}

// Read by answer() when GetState arrives, so it affects only later calls.
void FakeBus::setServerState(int32_t state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    serverState_ = state;
}

void FakeBus::muteHandshake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    muteHandshake_ = true;
}

void FakeBus::silence(const std::string& member)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_.insert(member);
}

// One pending error per member: a second call before the first is used replaces it, and answer()
// erases it once sent.
void FakeBus::failNext(const std::string& member, const std::string& errorName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[member] = errorName;
}

std::string FakeBus::authArgument()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return auth_;
}

std::vector<DBusMessage> FakeBus::calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Filters a copy taken under the lock, so the lock is not held while scanning.
std::vector<DBusMessage> FakeBus::callsTo(const std::string& member)
{
    std::vector<DBusMessage> found;
    for (const DBusMessage& call : calls())
        if (call.member == member)
            found.push_back(call);
    return found;
}

// The predicate recounts the whole log under the lock after each notification from answer() or a
// disconnect; a count of 0 is satisfied at once.
bool FakeBus::waitForCalls(const std::string& member, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const DBusMessage& call : calls_)
            seen += call.member == member ? 1 : 0;
        return seen >= count;
    });
}

bool FakeBus::waitForDisconnect(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return disconnected_; });
}

// Before a client is accepted, the bytes are silently dropped. MSG_NOSIGNAL turns a write to a
// closed peer into an ignored error instead of a SIGPIPE.
void FakeBus::write(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (client_ >= 0)
        (void)::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The signal carries the same sender and shares the serial counter with replies, so it looks like
// it came from the daemon that answers the calls.
void FakeBus::sendSignal(const std::string& path, const std::string& interface, const std::string& member,
                        std::vector<DBusValue> body)
{
    DBusMessage signal;
    signal.type = DBusMessageType::Signal;
    signal.path = path;
    signal.interface = interface;
    signal.member = member;
    signal.sender = ":1.7";
    signal.body = std::move(body);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signal.serial = ++serial_;
    }
    write(signal.encode());
}

void FakeBus::sendRaw(const std::string& bytes) { write(bytes); }

// shutdown rather than close keeps the descriptor valid for serve(), whose next recv returns 0 and
// records the disconnect; the destructor closes it.
void FakeBus::dropClient()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);
}

// Returns true only once both the AUTH line and the BEGIN line are buffered, and erases them so
// that only binary frames remain. Until then it is re-run on the whole buffer with each chunk;
// connected_ ensures OK is sent only once. When muted, it never succeeds and the client hears
// nothing.
bool FakeBus::handshake(std::string& input)
{
    // The nul byte, then "AUTH EXTERNAL <hex>\r\n"; later "BEGIN\r\n".
    const size_t authEnd = input.find("\r\n");
    if (authEnd == std::string::npos)
        return false;
    const std::string line = input.substr(0, authEnd);
    const std::string prefix = std::string(1, '\0') + "AUTH EXTERNAL ";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (muteHandshake_)
            return false;
        auth_ = line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : "(bad: " + line + ")";
    }
    if (!connected_) {
        connected_ = true;
        write("OK 0123456789abcdef0123456789abcdef\r\n");
    }
    // For example, with "\0AUTH EXTERNAL 31303030\r\nBEGIN\r\n", authEnd is 23, BEGIN spans
    // 25..29, and the first 32 bytes are erased.
    const size_t beginEnd = input.find("\r\n", authEnd + 2);
    if (beginEnd == std::string::npos)
        return false;
    if (input.substr(authEnd + 2, beginEnd - authEnd - 2) != "BEGIN")
        return false;
    input.erase(0, beginEnd + 2);
    return true;
}

// One client per instance: the loop polls the listener until a client is accepted, then only that
// client, and the thread ends when the client goes away.
void FakeBus::serve()
{
    std::string input;
    bool binary = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd p{client_ >= 0 ? client_ : listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if (client_ < 0) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> lock(writeMutex_);
            client_ = fd;
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::recv(client_, chunk, sizeof(chunk), 0);
        // End of stream or an error ends serving for good; no second client is accepted.
        if (n <= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            disconnected_ = true;
            changed_.notify_all();
            return;
        }
        input.append(chunk, size_t(n));
        if (!binary) {
            binary = handshake(input);
            if (!binary)
                continue;
        }
        // Handles every complete frame in the buffer; a partial frame, or a header whose length is
        // still unknown (0), waits for more bytes.
        while (input.size() >= DBusMessage::kFixedHeader) {
            std::string error;
            const size_t length = DBusMessage::frameLength(input, error);
            if (length == 0 || input.size() < length)
                break;
            DBusMessage call;
            // The frame is removed even if decoding fails, so a bad frame is dropped without
            // stalling the stream; signals and replies from the client are ignored.
            const bool ok = DBusMessage::decode(input.substr(0, length), call, error);
            input.erase(0, length);
            if (ok && call.type == DBusMessageType::MethodCall)
                answer(call);
        }
    }
}

// Every call is logged and waiters are woken before the answer is chosen, so silenced and failed
// calls still count. A queued failure takes precedence over the normal answer. Members not listed
// get an empty method return.
void FakeBus::answer(const DBusMessage& call)
{
    DBusMessage reply;
    reply.type = DBusMessageType::MethodReturn;
    reply.replySerial = call.serial;
    reply.destination = ":1.42";
    // Calls to the bus itself are answered in its name; all others come from ":1.7", the same
    // sender that sendSignal uses.
    reply.sender = call.destination == "org.freedesktop.DBus" ? "org.freedesktop.DBus" : ":1.7";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
        if (silent_.count(call.member))
            return;
        const auto failure = failures_.find(call.member);
        if (failure != failures_.end()) {
            reply.type = DBusMessageType::Error;
            reply.errorName = failure->second;
            reply.body = {DBusValue::string("refused by the test")};
            failures_.erase(failure);
        } else if (call.member == "Hello") {
            reply.body = {DBusValue::string(":1.42")};
        } else if (call.member == "GetState") {
            reply.body = {DBusValue::int32(serverState_)};
        } else if (call.member == "EntryGroupNew") {
            // Each new group gets the next number, so the first is kFirstGroup and the one created
            // after a daemon restart ends in 2.
            reply.body = {DBusValue::objectPath("/Client1/EntryGroup" + std::to_string(++groups_))};
        }
        // The serial is taken under the lock, but the send happens after it is released, so writes
        // never hold mutex_.
        reply.serial = ++serial_;
    }
    write(reply.encode());
}
