#pragma once
// One listener channel: the device and message filters a client asked for and the
// messages that passed them since its last poll.
#include <chrono>
#include <set>
#include <string>

#include "common/iless.h"
#include "common/json/json.h"

class ListenerChannel {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int CONSTANT_MinCapacity = 1;
    static constexpr int CONSTANT_MaxCapacity = 16;

    // An empty filter lets everything through; the capacity is clamped to 1..16.
    ListenerChannel(std::set<int> devices, NameSet messages, int capacity, bool persistent, TimePoint now);

    bool Accepts(int address, const std::string& message) const;
    // Appends the message; beyond the capacity the oldest one goes.
    void Append(const json_node_ptr& message);
    // The queued messages, oldest first; the channel is emptied and counts as polled.
    json_array_ptr Take(TimePoint now);
    // A persistent channel never expires.
    bool Expired(TimePoint now, std::chrono::steady_clock::duration expiry) const;
    // New filters and capacity; the queued messages stay (as many as still fit).
    void Reconfigure(std::set<int> devices, NameSet messages, int capacity, TimePoint now);

    bool Persistent() const { return persistent_; }
    int Capacity() const { return capacity_; }
    std::size_t Count() const { return messages_->size(); }

    static int ClampCapacity(int capacity);

private:
    void Trim();

    std::set<int> deviceFilter_;
    NameSet messageFilter_;
    json_array_ptr messages_;
    TimePoint lastAccess_;
    int capacity_;
    bool persistent_;
};
