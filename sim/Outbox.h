#pragma once
// What the modem has to write to the hub, in two lanes: the serial side (echoes and
// status bytes) goes out at once; messages go out one after another, each after its
// own delay, and only while no hub command is being echoed.
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "sim/Bytes.h"

namespace trxsim {

struct OutputChunk {
    Bytes bytes;  // may be empty: a slot of line time the hub does not see
    std::chrono::milliseconds delay{0};
    // Empty for an answer to the hub's command in progress, else the name of the
    // event that made the modem speak on its own.
    std::string origin;
};

class Outbox {
public:
    void Immediate(const Bytes& bytes) { immediate_.insert(immediate_.end(), bytes.begin(), bytes.end()); }
    void Immediate(std::uint8_t byte) { immediate_.push_back(byte); }
    // Everything of the serial lane, which is then empty.
    Bytes TakeImmediate();

    void Message(Bytes bytes, std::chrono::milliseconds delay, std::string origin = std::string());
    bool HasMessage() const { return !messages_.empty(); }
    const OutputChunk& NextMessage() const { return messages_.front(); }
    OutputChunk PopMessage();
    std::size_t MessageCount() const { return messages_.size(); }

private:
    Bytes immediate_;
    std::deque<OutputChunk> messages_;
};

}  // namespace trxsim
