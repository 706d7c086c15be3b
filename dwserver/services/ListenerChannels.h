#pragma once
// The listener channels that clients open and poll to follow device messages: every
// message result is offered to every channel, which keeps what passes its filters.
// Used on the service loop thread only (REST handlers and device events), so it
// holds no lock.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/iless.h"
#include "common/json/json.h"
#include "dwserver/services/ListenerChannel.h"

namespace Zevra {
class ZevraMessageResult;
class ZevraPropertyList;
}

class ListenerChannels {
public:
    // The number of the one persistent channel.
    static constexpr int CONSTANT_PersistentChannel = 0;
    // Plain channels open at once; every open channel costs memory until it expires,
    // so a client that keeps opening them is refused instead.
    static constexpr int CONSTANT_MaxChannels = 32;

    ListenerChannels();

    // {"channel": n, "active": true}; the first plain channel is 2, numbers are not
    // reused. InvalidOperationException when CONSTANT_MaxChannels are open.
    json_object_ptr CreateChannel(std::set<int> devices, NameSet messages, int capacity);
    // Channel 0. Opened again, it takes the new filters and keeps its queued messages.
    json_object_ptr CreatePersistentChannel(std::set<int> devices, NameSet messages, int capacity);
    // {"channel": n, "messages": [...], "active": bool}; empties the channel.
    json_object_ptr GetChannelData(int number);

    void OnMessage(const Zevra::ZevraMessageResult& result);
    void OnMessage(int address, const std::string& message, const Zevra::ZevraPropertyList& output);
    void Close();

    std::size_t Count() const { return channels_.size(); }

private:
    void RemoveExpired(ListenerChannel::TimePoint now);
    static json_object_ptr ChannelReply(int number, bool active);
    static json_node_ptr MessageObject(int address, const std::string& message, const Zevra::ZevraPropertyList& output);

    std::map<int, std::shared_ptr<ListenerChannel>> channels_;  // ascending by number
    int lastNumber_ = 1;
    // Measured on the steady clock: setting the hub's clock must not expire channels.
    std::chrono::steady_clock::duration expiry_;
};
