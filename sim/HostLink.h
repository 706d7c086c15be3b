#pragma once
// The modem's serial side: echoes each byte the hub writes as it arrives, cuts the
// bytes into commands, and ends each echo with the status byte. Faults that hit the
// serial line (busy, refuse, lost echo or status bytes) are played here.
#include <chrono>
#include <cstdint>

#include "sim/Bytes.h"
#include "sim/FaultPlan.h"
#include "sim/FrameDecoder.h"
#include "sim/Outbox.h"

namespace trxsim {

class IFrameHandler {
public:
    struct Answer {
        Bytes echoData;  // written after the echo, before the status byte
        bool accepted = true;
    };
    virtual ~IFrameHandler() = default;
    // A complete command (without its start byte) to carry out.
    virtual Answer OnFrame(const Bytes& frame) = 0;
};

// Told where commands begin and end, to keep an exchange log.
class IHostLinkObserver {
public:
    virtual ~IHostLinkObserver() = default;
    virtual void FrameStarted() = 0;
    virtual void FrameComplete(const Bytes& frame) = 0;  // without the start byte
    virtual void FrameAbandoned() = 0;
};

class HostLink {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A command that stalls this long is given up.
    static constexpr std::chrono::milliseconds FrameGap{200};
    // After a refused start, bytes that follow within this gap still belong to the
    // refused command and are ignored.
    static constexpr std::chrono::milliseconds DiscardGap{50};

    HostLink(IFrameHandler& handler, FaultPlan& faults, Outbox& outbox);
    void SetObserver(IHostLinkObserver* observer) { observer_ = observer; }

    void OnByte(std::uint8_t byte, TimePoint now);
    // No command is being received: the modem may write its messages.
    bool Quiet(TimePoint now);

private:
    enum class State { Idle, InFrame, Discarding };

    void Settle(TimePoint now);
    void Abandon(State next);
    void Complete(std::uint8_t lastByte);

    IFrameHandler& handler_;
    FaultPlan& faults_;
    Outbox& outbox_;
    IHostLinkObserver* observer_ = nullptr;
    FrameDecoder decoder_;
    State state_ = State::Idle;
    TimePoint lastByte_{};
};

}  // namespace trxsim
