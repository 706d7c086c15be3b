#include "sim/LineSession.h"

#include <boost/asio/write.hpp>

#include "common/Log.h"
#include "sim/HexText.h"

namespace trxsim {

namespace {
// How often a due message looks again whether the hub has finished writing a command.
constexpr std::chrono::milliseconds QuietPoll{2};
constexpr std::chrono::milliseconds ReadRetry{100};
}

LineSession::LineSession(boost::asio::io_context& io, int masterFd, ModemSimulator& simulator, PlaybackLog* log)
    : master_(io, masterFd), laneTimer_(io), retryTimer_(io), simulator_(simulator), log_(log)
{
    if (log_) simulator_.Serial().SetObserver(log_);
}

void LineSession::Start()
{
    Read();
    Kick();
}

void LineSession::Stop()
{
    stopped_ = true;
    boost::system::error_code ignored;
    laneTimer_.cancel();
    retryTimer_.cancel();
    master_.cancel(ignored);
    master_.close(ignored);
}

void LineSession::Kick()
{
    DrainSerial();
    SendDueMessage();
    Schedule();
}

void LineSession::Read()
{
    master_.async_read_some(boost::asio::buffer(readBuffer_), [this](boost::system::error_code ec, std::size_t count) {
        if (stopped_ || ec == boost::asio::error::operation_aborted) return;
        if (ec) {
            Log::Write(Log::Warning, "WARNING: trxsim: reading the terminal failed: " + ec.message());
            retryTimer_.expires_after(ReadRetry);
            retryTimer_.async_wait([this](boost::system::error_code wait) {
                if (!wait && !stopped_) Read();
            });
            return;
        }
        OnBytes(readBuffer_.data(), count);
        Read();
    });
}

void LineSession::OnBytes(const std::uint8_t* bytes, std::size_t count)
{
    // One byte at a time, each echo written before the next byte is looked at, so
    // that the exchange log sees the bytes in the order they travel.
    for (std::size_t i = 0; i < count; ++i) {
        simulator_.Serial().OnByte(bytes[i], std::chrono::steady_clock::now());
        DrainSerial();
    }
    Kick();
}

void LineSession::DrainSerial()
{
    const Bytes bytes = simulator_.Output().TakeImmediate();
    if (!bytes.empty()) Write(bytes, std::string());
}

void LineSession::Schedule()
{
    if (stopped_ || laneArmed_ || messageDue_ || !simulator_.Output().HasMessage()) return;
    laneArmed_ = true;
    laneTimer_.expires_after(simulator_.Output().NextMessage().delay);
    laneTimer_.async_wait([this](boost::system::error_code ec) {
        laneArmed_ = false;
        if (ec || stopped_) return;
        messageDue_ = true;
        SendDueMessage();
        Schedule();
    });
}

void LineSession::SendDueMessage()
{
    if (!messageDue_ || stopped_) return;
    if (!simulator_.Serial().Quiet(std::chrono::steady_clock::now())) {
        // Never in the middle of an echo: try again shortly.
        if (!laneArmed_) {
            laneArmed_ = true;
            laneTimer_.expires_after(QuietPoll);
            laneTimer_.async_wait([this](boost::system::error_code ec) {
                laneArmed_ = false;
                if (ec || stopped_) return;
                SendDueMessage();
                Schedule();
            });
        }
        return;
    }
    messageDue_ = false;
    const OutputChunk chunk = simulator_.Output().PopMessage();
    if (chunk.bytes.empty()) return;
    Log::Write(Log::Protocol, "trxsim: modem sends " + HexText::Format(chunk.bytes));
    Write(chunk.bytes, chunk.origin);
}

void LineSession::Write(const Bytes& bytes, const std::string& origin)
{
    if (log_) log_->Sent(bytes, origin);
    writes_.push_back(bytes);
    if (!writing_) WriteNext();
}

void LineSession::WriteNext()
{
    if (writes_.empty() || stopped_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    boost::asio::async_write(master_, boost::asio::buffer(writes_.front()),
                             [this](boost::system::error_code ec, std::size_t) {
                                 if (ec == boost::asio::error::operation_aborted || stopped_) return;
                                 if (ec) Log::Write(Log::Warning, "WARNING: trxsim: writing the terminal failed: " + ec.message());
                                 writes_.pop_front();
                                 WriteNext();
                             });
}

}  // namespace trxsim
