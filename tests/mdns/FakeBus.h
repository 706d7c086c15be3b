#pragma once
// Plays the system bus and the mDNS daemon behind it on a unix socket of the
// test's own directory: checks the handshake, answers the daemon's methods as
// told, records every call, and sends the signals a test asks for.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HAPeng/mdns/DBusMessage.h"

class FakeBus {
public:
    static constexpr const char* kFirstGroup = "/Client1/EntryGroup1";

    // Listens on `socketPath`; the client is served once it connects.
    explicit FakeBus(const std::string& socketPath);
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // What the daemon answers; set before the client needs it.
    void setServerState(int32_t state);
    // Accepts the connection but never says a word, not even to AUTH.
    void muteHandshake();
    // Leaves calls of this member unanswered.
    void silence(const std::string& member);
    // Answers this member's next call with an error.
    void failNext(const std::string& member, const std::string& errorName);

    // The AUTH EXTERNAL argument the client sent.
    std::string authArgument();
    std::vector<hapmdns::DBusMessage> calls();
    std::vector<hapmdns::DBusMessage> callsTo(const std::string& member);
    // Waits until `count` calls of `member` came (true) or the time ran out.
    bool waitForCalls(const std::string& member, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool waitForDisconnect(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    void sendSignal(const std::string& path, const std::string& interface, const std::string& member,
                    std::vector<hapmdns::DBusValue> body);
    void sendRaw(const std::string& bytes);
    // Closes the client's connection as a bus that goes away would.
    void dropClient();

private:
    void serve();
    bool handshake(std::string& input);
    void answer(const hapmdns::DBusMessage& call);
    void write(const std::string& bytes);

    std::string path_;
    int listener_ = -1;
    int client_ = -1;
    bool stopping_ = false;
    bool connected_ = false;
    bool disconnected_ = false;
    bool muteHandshake_ = false;
    int32_t serverState_ = 2;
    int groups_ = 0;
    uint32_t serial_ = 1000;
    std::string auth_;
    std::set<std::string> silent_;
    std::map<std::string, std::string> failures_;
    std::vector<hapmdns::DBusMessage> calls_;
    std::mutex mutex_;
    std::mutex writeMutex_;
    std::condition_variable changed_;
    std::thread thread_;
};
