/*
 * Turns the traffic on the host link into TX/RX pairs: the host link's frame callbacks mark where
 * commands begin and end, and Sent is called for every write the modem makes. FrameStarted writes
 * out the previous exchange, FrameComplete sets the command bytes with the start byte in front,
 * and Sent adds answer bytes to the open exchange or, when an origin is given, to that event's
 * bucket. Commands the hub broke off wait for the next complete command and take its bytes. Close
 * writes the last exchange, then every event bucket.
 */
#include "sim/PlaybackLog.h"

#include <algorithm>

#include "common/Exception.h"
#include "sim/HexText.h"
#include "sim/WireFormat.h"

namespace trxsim {

PlaybackLog::PlaybackLog(const std::string& path) : out_(path, std::ios::out | std::ios::trunc)
{
    if (!out_) throw Exception("Cannot create the log file '" + path + "'");
    // Every line is flushed as it is written, so the file is complete up to the last exchange even
    // if the process ends early.
    Write("# trxsim exchange log: TX is what the hub wrote, RX what the modem answered");
}

PlaybackLog::~PlaybackLog() { Close(); }

void PlaybackLog::Write(const std::string& line)
{
    out_ << line << '\n';
    out_.flush();
}

void PlaybackLog::Flush(const Exchange& exchange)
{
    Write("TX: " + HexText::Format(exchange.tx));
    // An empty RX line could not be read back: the hub's reader takes it as one empty byte.
    Write("RX: " + (exchange.rx.empty() ? std::string("15") : HexText::Format(exchange.rx)));
}

void PlaybackLog::FrameStarted()
{
    // An exchange that never got its command bytes and was not abandoned is dropped without a
    // line.
    if (open_) {
        if (current_.abandoned)
            brokenOff_.push_back(current_);
        else if (!current_.tx.empty())
            Flush(current_);
    }
    current_ = Exchange();
    open_ = true;
}

void PlaybackLog::FrameComplete(const Bytes& frame)
{
    current_.tx.assign(1, wire::Start);
    current_.tx.insert(current_.tx.end(), frame.begin(), frame.end());
    // Broken-off attempts are written here, before the command that completed them, which is
    // itself written at the next FrameStarted or at Close.
    for (Exchange& broken : brokenOff_) {
        broken.tx = current_.tx;
        Flush(broken);
    }
    brokenOff_.clear();
}

void PlaybackLog::FrameAbandoned() { current_.abandoned = true; }

void PlaybackLog::Sent(const Bytes& bytes, const std::string& origin)
{
    if (bytes.empty()) return;
    if (!origin.empty()) {
        auto it = std::find_if(events_.begin(), events_.end(), [&](const auto& event) { return event.first == origin; });
        // A new event name is appended, so buckets keep the order in which each event first sent
        // bytes.
        if (it == events_.end()) it = events_.insert(events_.end(), {origin, Bytes()});
        it->second.insert(it->second.end(), bytes.begin(), bytes.end());
        return;
    }
    // Answer bytes that arrive before the first FrameStarted or after Close belong to no exchange
    // and are dropped.
    if (open_) current_.rx.insert(current_.rx.end(), bytes.begin(), bytes.end());
}

void PlaybackLog::Close()
{
    if (open_ && !current_.abandoned && !current_.tx.empty()) Flush(current_);
    open_ = false;
    current_ = Exchange();
    for (const auto& event : events_) {
        Write("ID: " + event.first);
        Write("RX: " + HexText::Format(event.second));
    }
    events_.clear();
}

}  // namespace trxsim
