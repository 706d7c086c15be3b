#pragma once
// Writes the exchange with the hub in the playback file format of the hub's test
// driver: "TX:" with a command as the hub wrote it (start byte included), "RX:"
// with everything the modem answered until the next command, and, at the end, one
// "ID:" entry per event on which the modem spoke on its own.
#include <fstream>
#include <string>
#include <vector>

#include "sim/Bytes.h"
#include "sim/HostLink.h"

namespace trxsim {

class PlaybackLog : public IHostLinkObserver {
public:
    // Throws Exception when the file cannot be created.
    explicit PlaybackLog(const std::string& path);
    ~PlaybackLog() override;

    void FrameStarted() override;
    void FrameComplete(const Bytes& frame) override;
    void FrameAbandoned() override;

    // Bytes the modem wrote; origin as in OutputChunk.
    void Sent(const Bytes& bytes, const std::string& origin);
    // Writes the exchange still open.
    void Close();

private:
    struct Exchange {
        Bytes tx;  // empty until the command is complete
        Bytes rx;
        bool abandoned = false;
    };

    void Write(const std::string& line);
    void Flush(const Exchange& exchange);

    std::ofstream out_;
    bool open_ = false;  // an exchange is being collected
    Exchange current_;
    // Commands the hub broke off: written with the command it wrote next, which is
    // the same command written again.
    std::vector<Exchange> brokenOff_;
    // Per event name, everything sent for it, in the order the events began.
    std::vector<std::pair<std::string, Bytes>> events_;
};

}  // namespace trxsim
