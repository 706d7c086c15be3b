#pragma once
// A serial port whose far end is a script: each write is answered by a responder
// (by default: the modem's echo and ACK, and the modem information for 60), and bytes
// can be made to arrive at a given time. Time is the manual clock of the test; a read
// that finds nothing moves it on, so windows and time-outs pass without real waiting.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "dwserver/modem/ISerialPort.h"

namespace linktest {

class ScriptedPort : public Zevra::ISerialPort {
public:
    // The bytes the far end sends, and when (milliseconds after the write or now).
    struct Chunk {
        ByteArray bytes;
        long delay = 0;
    };
    using Responder = std::function<std::vector<Chunk>(const ByteArray& frame)>;

    explicit ScriptedPort(std::shared_ptr<ManualClock> clock);

    void Close() override { ++closeCount; }
    void Open(const std::string& port) override
    {
        ++openCount;
        if (refuseOpen) throw ::Exception("Failed to open port '" + port + "'.");
        opened = port;
    }
    bool Lost() const override { return lost; }
    void ReadAll(ByteArray& out) override;
    void Reset() override;
    void SetNotify(Zevra::ISerialPortNotify* notify) override { this->notify = notify; }
    void Wait(int milliseconds) override { clock_->Advance(boost::posix_time::milliseconds(milliseconds)); }
    void Write(const ByteArray& bytes) override;

    // The answer to the next write, in place of the responder's (queued in order).
    void AnswerNext(const std::string& hex, long delay = 0);
    void AnswerNext(std::vector<Chunk> chunks);
    // Bytes that arrive without a write.
    void Arrive(const std::string& hex, long delay = 0);
    // The modem's normal answer: the frame echoed, then 06; 60 gets the modem's details.
    static std::vector<Chunk> ModemAnswer(const ByteArray& frame);

    Responder responder = ModemAnswer;
    std::vector<ByteArray> writes;
    std::string opened;
    int closeCount = 0;
    int openCount = 0;
    bool refuseOpen = false;  // Open fails, as for a device that is not there
    bool lost = false;        // the device has gone away
    int resetCount = 0;
    Zevra::ISerialPortNotify* notify = nullptr;
    // How far a read that finds nothing moves the clock.
    long idleStep = 50;

private:
    struct Timed {
        ByteArray bytes;
        std::chrono::steady_clock::time_point due;
    };
    void Schedule(const std::vector<Chunk>& chunks);

    std::shared_ptr<ManualClock> clock_;
    std::deque<std::vector<Chunk>> answers_;
    std::vector<Timed> incoming_;
};

// The modem of every scripted test: 11.22.33, DevCat 03, SubCat 15, firmware 9B.
inline const char* TrxInfoEcho() { return "02 60 11 22 33 03 15 9B 06"; }

// Frames written by the hub, as text without the start byte, for comparing.
std::vector<std::string> WrittenMessages(const ScriptedPort& port);

}
