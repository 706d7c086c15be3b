#pragma once
// Sits between the serial port and the messenger: opens the port and negotiates with
// the modem, writes each message and confirms it by the modem's echo and status byte
// (writing it again when the modem does not confirm it), and cuts the incoming bytes
// into messages with the messenger's help. It knows the framing bytes only.
//
// A state machine fed by events: Send only queues a frame (and writes it when the
// line is free), Update reads what arrived and advances the frame in flight and the
// framing, and NextTimeout says when Update must run although no byte came (the end
// of an echo window, a retry pause, the wait for a message's rest). The messenger
// hears of echoes and messages only from Update, so a send it makes from there is
// queued, never run inside another.
//
// Everything here runs on the thread that drives the network. The driver's
// notification, which comes on the driver's own thread, only wakes that thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dwserver/modem/ISerialPort.h"
#include "dwserver/modem/ISerialPortNotify.h"
#include "dwserver/modem/IZevraBridgeCallbacks.h"
#include "dwserver/modem/LinkTimings.h"
#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

class ZevraReceiveTemplate;

class ZevraTrxBridge : public ISerialPortNotify {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int CONSTANT_StartByte = 0x02;
    static constexpr int CONSTANT_MaxMessageLength = 25;
    static constexpr int CONSTANT_ResponseHistorySize = 100;

    // The messenger owns the bridge and outlives it. The timings are read at each use
    // and must outlive the bridge. dataArrived (may be empty) is called on the
    // driver's thread when bytes arrive and the last call has not been followed by an
    // Update yet: it wakes the thread that drives the network.
    ZevraTrxBridge(IZevraBridgeCallbacks& messenger, const LinkTimings& timings,
                   std::function<void()> dataArrived = std::function<void()>());
    ~ZevraTrxBridge() override;
    ZevraTrxBridge(const ZevraTrxBridge&) = delete;
    ZevraTrxBridge& operator=(const ZevraTrxBridge&) = delete;

    // connection is "driver:port", e.g. "serial:/dev/ttyUSB0" or "test:playback.txt".
    // The negotiation with the modem is a blocking exchange: it runs before the hub
    // serves anything.
    void Open(const std::string& connection, const ZevraReceiveTemplate& getTrxInfo);
    // The same with a port created by the caller.
    void Open(std::shared_ptr<ISerialPort> port, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo);
    void Close();
    // Queues 02 + message; it is written once the frames before it are confirmed or
    // given up. Its echo and status reach the messenger from a later Update. False
    // for an empty message.
    bool Send(const ByteArray& message);
    // The message's command has ended: a copy still waiting to be written (again) is
    // dropped. One whose echo is awaited runs its course; its status concerns nobody.
    void Withdraw(const ByteArray& message);
    // Reads what arrived, advances the frame in flight and frames and dispatches the
    // complete messages; acts on deadlines that have passed.
    void Update();
    // When Update must next run without an event; max when nothing waits for time.
    TimePoint NextTimeout() const;
    // True while a frame is unconfirmed, waits for its turn, or waits to be written again.
    bool Busy() const { return !outbox_.empty(); }
    // The message being confirmed (without its start byte); empty when none.
    ByteArray InFlight() const;
    void DataAvailable() override;
    // Waits up to milliseconds for the driver to report data; true when it did.
    bool WaitForData(int milliseconds);
    // False from the moment the port is found lost until the modem, opened afresh
    // with back-off, has answered the negotiation again. While down nothing is
    // queued (Send answers false) and every frame waiting was dropped.
    bool LinkUp() const { return link_ == Link::Up; }

    ZevraPropertyList& TrxProperties() { return trxProperties_; }
    // The last bytes received, as hexadecimal text without separators.
    std::string Response() const;
    void ClearResponse();
    void SetTestResponse(const std::string& name);
    bool IsUsingTestDriver() const;

private:
    // Where the frame at the head of the outbox stands.
    enum class Phase {
        Idle,      // not written yet
        Echo,      // written; its echo is awaited
        EchoRest,  // its echo came without the status byte; the rest is awaited
        Pause,     // not confirmed; waits before it is written again
    };
    // How one attempt at framing a message ended.
    enum class Framing { Framed, Dropped, Waiting };
    enum class Link {
        Up,           // negotiated; frames go out
        Down,         // the port is lost; the next try to open it waits for reopenAt_
        Negotiating,  // opened afresh; the modem's answer is awaited until deadline_
    };

    bool Negotiate(const ByteArray& request, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo);
    // Reads the answer to GetTrxInfo until its status byte has come or the open time-out has passed.
    void AwaitTrxInfo(const ZevraReceiveTemplate& getTrxInfo, ByteArray& answer);
    // Where the status byte after the modem's details stands in answer (it may not have
    // come yet); -1 when the answer does not begin with them.
    static int TrxInfoStatusAt(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo,
                               ZevraPropertyList& properties);
    bool IsGoodTrxInfo(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo, ZevraPropertyList& properties);
    // Drops what waited for the lost port and schedules the first try to open it.
    void LinkLost();
    // One step of getting a lost port back; true when it moved.
    bool AdvanceLink(TimePoint now);
    void TryReopen(TimePoint now);
    void ReopenFailed(const std::string& why, TimePoint now);

    // Appends what the driver holds to pending_; true when anything came.
    bool Read(bool buffering);
    void WriteHead();
    // One step of the frame in flight; true when it moved.
    bool AdvanceEcho(TimePoint now);
    bool CheckEchoStatus(int start, int count, int command);
    // After an attempt that did not confirm the frame: again after a pause, or give up.
    void AttemptFailed(bool retry);
    void Finish();
    // Gives the frame in flight up without writing it again.
    void Abandon();
    // True once the line has been quiet for the gap between the pieces of a message.
    bool Quiet(int gap) const;
    // Frames the complete messages of the framing region; true when any byte went.
    bool FrameMessages(TimePoint now);
    Framing FrameAt(int start, int limit, int& count, TimePoint now);
    int FramingLimit() const;
    void Consume(int from, int count);
    void AddResponse(const ByteArray& bytes);
    void ClearWake();

    IZevraBridgeCallbacks& messenger_;
    const LinkTimings& timings_;
    const std::function<void()> dataArrived_;
    std::shared_ptr<ISerialPort> port_;  // empty while closed
    // Makes the port for opening it again after it was lost, and its name.
    std::function<std::shared_ptr<ISerialPort>()> makePort_;
    std::string portName_;
    const ZevraReceiveTemplate* getTrxInfo_ = nullptr;
    Link link_ = Link::Up;
    TimePoint reopenAt_;
    int reopenDelay_ = 0;  // ms before the next try; 0 until the port is lost
    ZevraPropertyList trxProperties_;

    ByteArray pending_;  // received and not yet framed or taken as an echo
    ByteArray history_;  // the last bytes received
    TimePoint lastArrival_;
    TimePoint lastRead_;
    bool updating_ = false;  // inside Update: a Send from a callback only queues

    // The frames to write, oldest first; the head is the one in flight.
    std::deque<ByteArray> outbox_;
    Phase phase_ = Phase::Idle;
    int attempt_ = 0;
    int echoFrom_ = 0;       // pending_ index of the first byte that came after the write
    TimePoint deadline_;     // end of the echo window or of the pause
    int echoStart_ = 0;      // EchoRest: where the echo starts in pending_
    int echoCount_ = 0;      // EchoRest: the echo's length after its start byte
    int echoCommand_ = 0;    // EchoRest: the command the echo belongs to
    int restFrom_ = 0;       // EchoRest: pending_ length when the rest was first awaited
    int unconfirmedCommand_ = 0;  // the command of the frame in flight whose echo came incomplete

    // A message whose rest is awaited at the front of pending_.
    bool partial_ = false;
    int partialLength_ = 0;  // bytes it had at the last attempt
    TimePoint partialSince_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool dataAvailable_ = false;  // guarded by wakeMutex_
    std::atomic<bool> arrivalReported_{false};  // set by the driver's thread, cleared by Update
};

}
