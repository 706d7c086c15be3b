#include "dwserver/services/ListenerChannels.h"

#include "common/Clock.h"
#include "common/Exception.h"
#include "dwserver/modem/IZevraNetworkDevice.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraUtilities.h"

using Zevra::ZevraUtilities;

ListenerChannels::ListenerChannels() : expiry_(std::chrono::minutes(2)) {}

json_object_ptr ListenerChannels::ChannelReply(int number, bool active)
{
    json_object_ptr reply = json_create_object();
    reply->set_number("channel", number);
    reply->set_bool("active", active);
    return reply;
}

json_object_ptr ListenerChannels::CreateChannel(std::set<int> devices, NameSet messages, int capacity)
{
    const auto now = Clock::Steady();
    int plain = static_cast<int>(channels_.size()) - static_cast<int>(channels_.count(CONSTANT_PersistentChannel));
    if (plain >= CONSTANT_MaxChannels) {
        RemoveExpired(now);
        plain = static_cast<int>(channels_.size()) - static_cast<int>(channels_.count(CONSTANT_PersistentChannel));
        if (plain >= CONSTANT_MaxChannels) throw InvalidOperationException("Too many listener channels are open.");
    }
    const int number = ++lastNumber_;
    channels_[number] = std::make_shared<ListenerChannel>(std::move(devices), std::move(messages), capacity, false, now);
    return ChannelReply(number, true);
}

json_object_ptr ListenerChannels::CreatePersistentChannel(std::set<int> devices, NameSet messages, int capacity)
{
    const auto now = Clock::Steady();
    auto found = channels_.find(CONSTANT_PersistentChannel);
    // The client opens it again after a restart of its own; what arrived meanwhile is
    // exactly what it has not seen yet.
    if (found != channels_.end())
        found->second->Reconfigure(std::move(devices), std::move(messages), capacity, now);
    else
        channels_[CONSTANT_PersistentChannel] =
            std::make_shared<ListenerChannel>(std::move(devices), std::move(messages), capacity, true, now);
    return ChannelReply(CONSTANT_PersistentChannel, true);
}

json_object_ptr ListenerChannels::GetChannelData(int number)
{
    json_object_ptr reply = ChannelReply(number, false);
    auto found = channels_.find(number);
    if (found == channels_.end()) {
        reply->insert_array("messages");
        return reply;
    }
    reply->insert_node("messages", found->second->Take(Clock::Steady()));
    reply->set_bool("active", true);
    return reply;
}

void ListenerChannels::OnMessage(const Zevra::ZevraMessageResult& result)
{
    OnMessage(result.Device().Address(), result.Message(), result.Output());
}

void ListenerChannels::OnMessage(int address, const std::string& message, const Zevra::ZevraPropertyList& output)
{
    if (channels_.empty()) return;
    const auto now = Clock::Steady();
    RemoveExpired(now);
    json_node_ptr object;
    for (auto& entry : channels_) {
        if (!entry.second->Accepts(address, message)) continue;
        // Channels share the node: nothing changes a queued message.
        if (!object) object = MessageObject(address, message, output);
        entry.second->Append(object);
    }
}

void ListenerChannels::RemoveExpired(ListenerChannel::TimePoint now)
{
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second->Expired(now, expiry_))
            it = channels_.erase(it);
        else
            ++it;
    }
}

json_node_ptr ListenerChannels::MessageObject(int address, const std::string& message, const Zevra::ZevraPropertyList& output)
{
    json_object_ptr object = json_create_object();
    for (const auto& item : output.AllItems()) {
        if (ZevraUtilities::IsAddressField(item.first))
            object->set_string(item.first, ZevraUtilities::FormatAddress(item.second.value));
        else
            object->set_number(item.first, item.second.value);
    }
    // The two fixed members win over properties of the same name.
    object->set_string("device", ZevraUtilities::FormatAddress(address));
    object->set_string("message", message);
    return object;
}

void ListenerChannels::Close() { channels_.clear(); }
