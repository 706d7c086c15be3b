/*
 * Stands in for the serial driver against the test's manual clock: each Write takes the next
 * queued answer or else the responder's, and stamps its chunks with due times; ReadAll hands out
 * what is due, advancing the clock by idleStep when nothing is. Reset drops only bytes already
 * due.
 */
#include "tests/link/ScriptedPort.h"

#include <algorithm>

namespace linktest {

ScriptedPort::ScriptedPort(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

std::vector<ScriptedPort::Chunk> ScriptedPort::ModemAnswer(const ByteArray& frame)
{
    if (frame.Length() >= 2 && frame[1] == 0x60) return {{ByteArray(std::string(TrxInfoEcho())), 0}};
    ByteArray answer(frame);
    answer.Add(0x06);
    return {{answer, 0}};
}

void ScriptedPort::Write(const ByteArray& bytes)
{
    writes.push_back(bytes);
    // A queued answer is used once and takes the place of the responder, even when it is empty.
    if (!answers_.empty()) {
        Schedule(answers_.front());
        answers_.pop_front();
    } else if (responder) {
        Schedule(responder(bytes));
    }
}

void ScriptedPort::Schedule(const std::vector<Chunk>& chunks)
{
    const auto now = clock_->Steady();
    for (const Chunk& chunk : chunks) incoming_.push_back({chunk.bytes, now + std::chrono::milliseconds(chunk.delay)});
}

void ScriptedPort::ReadAll(ByteArray& out)
{
    out.Clear();
    const auto now = clock_->Steady();
    // Stable, so chunks due at the same time keep their arrival order.
    std::stable_sort(incoming_.begin(), incoming_.end(), [](const Timed& a, const Timed& b) { return a.due < b.due; });
    auto it = incoming_.begin();
    for (; it != incoming_.end() && it->due <= now; ++it) out.Append(it->bytes);
    incoming_.erase(incoming_.begin(), it);
    if (out.Empty()) clock_->Advance(boost::posix_time::milliseconds(idleStep));
}

void ScriptedPort::Reset()
{
    ++resetCount;
    const auto now = clock_->Steady();
    incoming_.erase(std::remove_if(incoming_.begin(), incoming_.end(), [now](const Timed& t) { return t.due <= now; }),
                    incoming_.end());
}

void ScriptedPort::AnswerNext(const std::string& hex, long delay)
{
    std::vector<Chunk> chunks;
    // An empty hex still queues an answer, one with no bytes, so the next write is left
    // unanswered.
    if (!hex.empty()) chunks.push_back({ByteArray(hex), delay});
    answers_.push_back(chunks);
}

void ScriptedPort::AnswerNext(std::vector<Chunk> chunks) { answers_.push_back(std::move(chunks)); }

void ScriptedPort::Arrive(const std::string& hex, long delay) { Schedule({{ByteArray(hex), delay}}); }

std::vector<std::string> WrittenMessages(const ScriptedPort& port)
{
    std::vector<std::string> messages;
    // Index 1 drops the start byte.
    for (const ByteArray& frame : port.writes) messages.push_back(frame.Length() > 1 ? ByteArray(frame, 1).ToString() : "");
    return messages;
}

}
