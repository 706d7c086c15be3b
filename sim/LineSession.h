#pragma once
// Drives the simulator from the pseudo-terminal's master side: feeds it the hub's
// bytes, writes its echoes at once and its messages when their line time has
// passed. Runs on the line thread, as does everything it touches.
#include <array>
#include <cstdint>
#include <deque>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "sim/ModemSimulator.h"
#include "sim/PlaybackLog.h"

namespace trxsim {

class LineSession {
public:
    // Takes ownership of the descriptor; log may be null.
    LineSession(boost::asio::io_context& io, int masterFd, ModemSimulator& simulator, PlaybackLog* log);

    void Start();
    // Cancels all reads, writes and timers.
    void Stop();
    // Something outside the line (a control request) may have given the modem
    // something to say.
    void Kick();

private:
    void Read();
    void OnBytes(const std::uint8_t* bytes, std::size_t count);
    void DrainSerial();
    void Schedule();
    void SendDueMessage();
    void Write(const Bytes& bytes, const std::string& origin);
    void WriteNext();

    boost::asio::posix::stream_descriptor master_;
    boost::asio::steady_timer laneTimer_;
    boost::asio::steady_timer retryTimer_;
    ModemSimulator& simulator_;
    PlaybackLog* log_;
    std::array<std::uint8_t, 512> readBuffer_;
    bool laneArmed_ = false;   // the timer runs for the next message's delay
    bool messageDue_ = false;  // its delay has passed; it waits for the serial side to be quiet
    std::deque<Bytes> writes_;
    bool writing_ = false;
    bool stopped_ = false;
};

}  // namespace trxsim
