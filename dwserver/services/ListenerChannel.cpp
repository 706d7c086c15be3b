#include "dwserver/services/ListenerChannel.h"

#include <algorithm>

ListenerChannel::ListenerChannel(std::set<int> devices, NameSet messages, int capacity, bool persistent, TimePoint now)
    : deviceFilter_(std::move(devices)),
      messageFilter_(std::move(messages)),
      messages_(json_create_array()),
      lastAccess_(now),
      capacity_(ClampCapacity(capacity)),
      persistent_(persistent)
{
}

int ListenerChannel::ClampCapacity(int capacity)
{
    return std::min(std::max(capacity, CONSTANT_MinCapacity), CONSTANT_MaxCapacity);
}

bool ListenerChannel::Accepts(int address, const std::string& message) const
{
    if (!deviceFilter_.empty() && deviceFilter_.count(address) == 0) return false;
    if (!messageFilter_.empty() && messageFilter_.count(message) == 0) return false;
    return true;
}

void ListenerChannel::Append(const json_node_ptr& message)
{
    messages_->insert_node(message);
    Trim();
}

void ListenerChannel::Trim()
{
    while (messages_->size() > static_cast<std::size_t>(capacity_)) messages_->pop_front();
}

json_array_ptr ListenerChannel::Take(TimePoint now)
{
    json_array_ptr taken = messages_;
    messages_ = json_create_array();
    lastAccess_ = now;
    return taken;
}

bool ListenerChannel::Expired(TimePoint now, std::chrono::steady_clock::duration expiry) const
{
    return !persistent_ && now - lastAccess_ >= expiry;
}

void ListenerChannel::Reconfigure(std::set<int> devices, NameSet messages, int capacity, TimePoint now)
{
    deviceFilter_ = std::move(devices);
    messageFilter_ = std::move(messages);
    capacity_ = ClampCapacity(capacity);
    lastAccess_ = now;
    Trim();
}
