/*
 * Keeps the modem's output in two lanes: a byte buffer drained whole by TakeImmediate, and a queue
 * of delayed messages popped in arrival order.
 */
#include "sim/Outbox.h"

namespace trxsim {

Bytes Outbox::TakeImmediate()
{
    Bytes bytes;
    bytes.swap(immediate_);
    return bytes;
}

void Outbox::Message(Bytes bytes, std::chrono::milliseconds delay, std::string origin)
{
    messages_.push_back(OutputChunk{std::move(bytes), delay, std::move(origin)});
}

// Callers check HasMessage first, since front on an empty deque is undefined.
OutputChunk Outbox::PopMessage()
{
    OutputChunk chunk = std::move(messages_.front());
    messages_.pop_front();
    return chunk;
}

}  // namespace trxsim
