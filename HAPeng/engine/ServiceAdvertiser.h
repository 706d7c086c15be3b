#pragma once
// Announces the bridge as _hap._tcp through the system's mDNS daemon, spoken to
// over the system bus, and keeps its TXT record current. Replies and the daemon's
// signals arrive on the bus connection's thread; the state they share with the
// engine's calls is under one lock, never held while waiting for a reply.
// Without a daemon it warns once and does nothing, so serving goes on.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HAPeng/engine/DiscoveryRecord.h"
#include "HAPeng/mdns/DBusConnection.h"

namespace hapengine {

class ServiceAdvertiser {
public:
    // Long enough for a busy daemon, short enough not to hold up the bridge's start or stop.
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    explicit ServiceAdvertiser(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~ServiceAdvertiser();
    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    // False when no daemon could be reached (logged once).
    bool start(const DiscoveryRecord& record, uint16_t port);
    // New TXT keys (paired state, configuration number) for the announcement.
    void update(const DiscoveryRecord& record);
    void stop();

private:
    // On the bus's thread.
    void onSignal(const hapmdns::DBusMessage& signal);
    void onLost(const std::string& why);
    // The rest with mutex_ held.
    void onServerState(int32_t state);
    void onDaemonRestarted();
    void publish();
    void addService();
    void takeAlternativeName();
    bool callDaemon(const std::string& path, const std::string& interface, const std::string& member,
                    std::vector<hapmdns::DBusValue> args, hapmdns::DBusConnection::ReplyHandler onReply);
    hapmdns::DBusValue txt() const;

    hapmdns::DBusConnection bus_;
    std::mutex mutex_;
    // active_: the bus's handlers may act; started_: start() has succeeded.
    bool active_ = false;
    bool started_ = false;
    DiscoveryRecord record_;
    uint16_t port_ = 0;
    // The daemon's entry group holding our service; empty until it made one.
    std::string group_;
    bool creatingGroup_ = false;
    // The service has been added to the group (and committed, or on its way).
    bool added_ = false;
    // Moves when the daemon goes or comes back: replies meant for the old one are dropped.
    uint32_t generation_ = 0;
};

}  // namespace hapengine
