#pragma once
// Sits between the serial port and the messenger: opens the port and negotiates with
// the modem, writes each message and confirms it by the modem's echo and status byte
// (writing it again when the modem does not confirm it), and cuts the incoming bytes
// into messages with the messenger's help. It knows the framing bytes only.
//
// Everything here runs on the thread that drives the network, under mutex_. The
// driver's notification, which comes on the driver's own thread, only wakes that
// thread (WaitForData); framing never runs on the driver's thread.
#include <atomic>
#include <condition_variable>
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
    static constexpr int CONSTANT_StartByte = 0x02;
    static constexpr int CONSTANT_MaxMessageLength = 25;
    static constexpr int CONSTANT_ResponseHistorySize = 100;

    // The messenger owns the bridge and outlives it. dataArrived (may be empty) is
    // called on the driver's thread when bytes arrive and the last call has not been
    // followed by an Update yet: it wakes the thread that drives the network.
    // The timings are read at each use and must outlive the bridge.
    ZevraTrxBridge(IZevraBridgeCallbacks& messenger, const LinkTimings& timings,
                   std::function<void()> dataArrived = std::function<void()>());
    ~ZevraTrxBridge() override;
    ZevraTrxBridge(const ZevraTrxBridge&) = delete;
    ZevraTrxBridge& operator=(const ZevraTrxBridge&) = delete;

    // connection is "driver:port", e.g. "serial:/dev/ttyUSB0" or "test:playback.txt".
    void Open(const std::string& connection, const ZevraReceiveTemplate& getTrxInfo);
    // The same with a port created by the caller.
    void Open(std::shared_ptr<ISerialPort> port, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo);
    void Close();
    // Writes 02 + message and waits for its confirmation; false when the modem never
    // confirmed it or the messenger said not to write it again.
    bool Send(const ByteArray& message);
    // Frames and dispatches everything received so far.
    void Update();
    void DataAvailable() override;
    // Waits up to milliseconds for the driver to report data; true when it did.
    bool WaitForData(int milliseconds);

    ZevraPropertyList& TrxProperties() { return trxProperties_; }
    // The last bytes received, as hexadecimal text without separators.
    std::string Response() const;
    void ClearResponse();
    void SetTestResponse(const std::string& name);
    bool IsUsingTestDriver() const;

private:
    bool Negotiate(const ByteArray& request, const std::string& portName, const ZevraReceiveTemplate& getTrxInfo);
    bool IsGoodTrxInfo(const ByteArray& answer, const ZevraReceiveTemplate& getTrxInfo);
    // One attempt of Send.
    bool ProcessEcho(const ByteArray& frame, bool& retry);
    void Poll(ByteArray& target, int milliseconds);
    void Drain(ByteArray& target);
    void Buffer();
    void ProcessData();
    // Frames one message at work[start]; false when the start byte was given up.
    bool FrameMessage(ByteArray& work, int start, int& count);
    void AddResponse(const ByteArray& bytes);
    void ClearWake();

    IZevraBridgeCallbacks& messenger_;
    const LinkTimings& timings_;
    const std::function<void()> dataArrived_;
    std::atomic<bool> arrivalReported_{false};  // set by the driver's thread, cleared by Update
    std::shared_ptr<ISerialPort> port_;  // empty while closed; network thread only
    ZevraPropertyList trxProperties_;

    mutable std::recursive_mutex mutex_;  // re-entered when a status byte sends the next message
    ByteArray pending_;                   // guarded by mutex_: received, not yet framed
    ByteArray history_;                   // guarded by mutex_: the last bytes received

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool dataAvailable_ = false;  // guarded by wakeMutex_
};

}
