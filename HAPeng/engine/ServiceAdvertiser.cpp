#include "HAPeng/engine/ServiceAdvertiser.h"

#include "HAPeng/engine/EngineLog.h"
#include "HAPeng/mdns/ServiceName.h"

namespace hapengine {

using hapmdns::DBusMessage;
using hapmdns::DBusReply;
using hapmdns::DBusValue;

namespace {
constexpr const char* kServiceType = "_hap._tcp";
constexpr const char* kDaemon = "org.freedesktop.Avahi";
constexpr const char* kServer = "org.freedesktop.Avahi.Server";
constexpr const char* kEntryGroup = "org.freedesktop.Avahi.EntryGroup";
constexpr const char* kCollisionError = "org.freedesktop.Avahi.CollisionError";

// The daemon's server and entry group states.
constexpr int32_t kServerRegistering = 1;
constexpr int32_t kServerRunning = 2;
constexpr int32_t kServerCollision = 3;
constexpr int32_t kGroupCollision = 3;
constexpr int32_t kGroupFailure = 4;

// Any interface, any protocol, no flags.
constexpr int32_t kUnspecified = -1;

const char* const kMatchRules[] = {
    "type='signal',sender='org.freedesktop.Avahi',interface='org.freedesktop.Avahi.Server',member='StateChanged'",
    // The group's path is not known yet; signals of other groups are told apart by path.
    "type='signal',sender='org.freedesktop.Avahi',interface='org.freedesktop.Avahi.EntryGroup',"
    "member='StateChanged'",
    // A daemon that restarts has forgotten our group: announce again.
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.Avahi'",
};

void warnUnavailable(const std::string& why)
{
    EngineLog::warning("no mDNS announcement (" + why +
                       "): controllers must be given the address by hand; serving anyway");
}
}  // namespace

ServiceAdvertiser::ServiceAdvertiser(std::chrono::milliseconds timeout) : bus_(timeout) {}

ServiceAdvertiser::~ServiceAdvertiser() { stop(); }

bool ServiceAdvertiser::start(const DiscoveryRecord& record, uint16_t port)
{
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_ = record;
        port_ = port;
        group_.clear();
        creatingGroup_ = added_ = false;
        active_ = true;
    }
    std::string error;
    if (!bus_.open([this](const DBusMessage& signal) { onSignal(signal); },
                   [this](const std::string& why) { onLost(why); }, error)) {
        std::lock_guard<std::mutex> lock(mutex_);
        active_ = false;
        warnUnavailable("system bus: " + error);
        return false;
    }
    const auto fail = [this](const std::string& why) {
        bus_.close();
        std::lock_guard<std::mutex> lock(mutex_);
        active_ = false;
        warnUnavailable(why);
        return false;
    };
    for (const char* rule : kMatchRules) {
        const DBusReply reply = bus_.call(DBusMessage::methodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
            {DBusValue::string(rule)}));
        if (!reply.ok)
            return fail("system bus: AddMatch: " + reply.error);
    }
    const DBusReply state = bus_.call(DBusMessage::methodCall(kDaemon, "/", kServer, "GetState"));
    if (!state.ok)
        return fail("mDNS daemon: " + state.error);
    if (state.message.signature() != "i")
        return fail("mDNS daemon: unexpected answer to GetState");
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    // Not running yet: its StateChanged signal will say when.
    if (state.message.body[0].asInt32() == kServerRunning)
        publish();
    return true;
}

void ServiceAdvertiser::update(const DiscoveryRecord& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_)
        return;
    // The announced name may be an alternative taken after a collision: it stays.
    const std::string name = record_.name;
    record_ = record;
    record_.name = name;
    if (!added_ || group_.empty())
        return;  // published with the new keys when it is
    callDaemon(group_, kEntryGroup, "UpdateServiceTxt",
               {DBusValue::int32(kUnspecified), DBusValue::int32(kUnspecified), DBusValue::uint32(0),
                DBusValue::string(record_.name), DBusValue::string(kServiceType), DBusValue::string(""), txt()},
               [](const DBusReply& reply) {
                   if (!reply.ok && !reply.lost)
                       EngineLog::warning("mDNS announcement not updated: " + reply.error);
               });
}

void ServiceAdvertiser::stop()
{
    std::string group;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_)
            return;
        active_ = started_ = false;
        group = group_;
        group_.clear();
        ++generation_;
    }
    // The daemon also drops our group when the connection ends; freeing it first
    // withdraws the announcement at once. Bounded by the reply time-out.
    if (!group.empty())
        bus_.call(DBusMessage::methodCall(kDaemon, group, kEntryGroup, "Free"));
    bus_.close();
}

void ServiceAdvertiser::onSignal(const DBusMessage& signal)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_)
        return;
    const std::string signature = signal.signature();
    if (signal.interface == kServer && signal.member == "StateChanged" && signal.path == "/" &&
        signature == "is") {
        onServerState(signal.body[0].asInt32());
    } else if (signal.interface == kEntryGroup && signal.member == "StateChanged" && !group_.empty() &&
               signal.path == group_ && signature == "is") {
        const int32_t state = signal.body[0].asInt32();
        if (state == kGroupCollision)
            takeAlternativeName();
        else if (state == kGroupFailure)
            EngineLog::warning("mDNS announcement failed: " + signal.body[1].asText());
    } else if (signal.interface == "org.freedesktop.DBus" && signal.member == "NameOwnerChanged" &&
               signature == "sss" && signal.body[0].asText() == kDaemon) {
        // Whether it went or came back, its groups are gone.
        ++generation_;
        group_.clear();
        creatingGroup_ = added_ = false;
        if (!signal.body[2].asText().empty())
            onDaemonRestarted();
    }
}

void ServiceAdvertiser::onLost(const std::string& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // While starting, start() reports the failure itself.
    if (started_)
        EngineLog::warning("mDNS announcement lost: " + why);
    group_.clear();
    creatingGroup_ = added_ = false;
}

void ServiceAdvertiser::onServerState(int32_t state)
{
    if (state == kServerRunning) {
        publish();
    } else if (state == kServerRegistering || state == kServerCollision) {
        // The host name is being (re)established: withdraw and wait for RUNNING.
        if (!group_.empty() && added_)
            callDaemon(group_, kEntryGroup, "Reset", {}, nullptr);
        added_ = false;
    }
}

void ServiceAdvertiser::onDaemonRestarted()
{
    const uint32_t generation = generation_;
    callDaemon("/", kServer, "GetState", {}, [this, generation](const DBusReply& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || generation != generation_)
            return;
        if (reply.ok && reply.message.signature() == "i" && reply.message.body[0].asInt32() == kServerRunning)
            publish();
    });
}

void ServiceAdvertiser::publish()
{
    if (added_ || creatingGroup_)
        return;
    if (!group_.empty()) {
        addService();
        return;
    }
    const uint32_t generation = generation_;
    creatingGroup_ = callDaemon("/", kServer, "EntryGroupNew", {}, [this, generation](const DBusReply& reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || generation != generation_ || reply.lost)
            return;
        creatingGroup_ = false;
        if (!reply.ok || reply.message.signature() != "o") {
            EngineLog::warning("mDNS announcement failed: no entry group (" +
                               (reply.ok ? std::string("unexpected reply") : reply.error) + ")");
            return;
        }
        group_ = reply.message.body[0].asText();
        addService();
    });
}

void ServiceAdvertiser::addService()
{
    added_ = true;
    const uint32_t generation = generation_;
    // Add and commit go out together; the daemon handles them in order.
    callDaemon(group_, kEntryGroup, "AddService",
               {DBusValue::int32(kUnspecified), DBusValue::int32(kUnspecified), DBusValue::uint32(0),
                DBusValue::string(record_.name), DBusValue::string(kServiceType), DBusValue::string(""),
                DBusValue::string(""), DBusValue::uint16(port_), txt()},
               [this, generation](const DBusReply& reply) {
                   if (reply.ok || reply.lost)
                       return;
                   std::lock_guard<std::mutex> lock(mutex_);
                   if (!active_ || generation != generation_)
                       return;
                   added_ = false;
                   // Another service on this host has the name.
                   if (reply.message.errorName == kCollisionError)
                       takeAlternativeName();
                   else
                       EngineLog::warning("mDNS announcement failed: " + reply.error);
               });
    callDaemon(group_, kEntryGroup, "Commit", {}, [this, generation](const DBusReply& reply) {
        if (reply.ok || reply.lost)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed add has said why already.
        if (active_ && generation == generation_ && added_)
            EngineLog::warning("mDNS announcement failed: " + reply.error);
    });
}

void ServiceAdvertiser::takeAlternativeName()
{
    // Another device took the name on this network: take the next free one.
    record_.name = hapmdns::ServiceName::alternative(record_.name);
    EngineLog::warning("mDNS name taken; announcing as \"" + record_.name + "\"");
    callDaemon(group_, kEntryGroup, "Reset", {}, nullptr);
    addService();
}

bool ServiceAdvertiser::callDaemon(const std::string& path, const std::string& interface, const std::string& member,
                                   std::vector<DBusValue> args, hapmdns::DBusConnection::ReplyHandler onReply)
{
    if (!onReply)
        onReply = [](const DBusReply&) {};
    return bus_.callAsync(DBusMessage::methodCall(kDaemon, path, interface, member, std::move(args)),
                          std::move(onReply));
}

DBusValue ServiceAdvertiser::txt() const
{
    std::vector<DBusValue> items;
    for (const auto& [key, value] : record_.txt())
        items.push_back(DBusValue::bytes(key + "=" + value));
    return DBusValue::array("ay", std::move(items));
}

}  // namespace hapengine
