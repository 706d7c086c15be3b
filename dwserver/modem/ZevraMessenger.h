#pragma once
// The protocol layer above the bridge: sends the messages the command processor builds
// and tells the bridge which bytes are an echo and which form a message. Replies to the
// commands in progress go to the command processor first; what no command claims is
// matched against the global receive templates and delivered to the sending device.
// It also adds and removes devices on the modem's linking reports.
//
// No lock of its own: it is used on the thread that drives the network.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "dwserver/modem/IZevraBridgeCallbacks.h"
#include "dwserver/modem/IZevraMessengerNetwork.h"
#include "dwserver/modem/ZevraTrxBridge.h"

namespace Zevra {

class ZevraMessenger : public IZevraBridgeCallbacks {
public:
    // The network and the timings outlive the messenger; dataArrived: see ZevraTrxBridge.
    ZevraMessenger(IZevraMessengerNetwork& network, const LinkTimings& timings,
                   std::function<void()> dataArrived = std::function<void()>());

    void Initialize(const std::string& connection);
    // The same over a port created by the caller.
    void Initialize(std::shared_ptr<ISerialPort> port, const std::string& portName);
    void Close();
    // Queues the message for the bridge; its echo is reported from a later Update.
    bool Send(const ByteArray& message);
    void Update();
    // The command behind the message has ended: a copy waiting to be written again goes.
    void Withdraw(const ByteArray& message) { bridge_.Withdraw(message); }
    // When Update must next run without an event (see ZevraTrxBridge).
    std::chrono::steady_clock::time_point NextTimeout() const { return bridge_.NextTimeout(); }
    // True while the bridge has a frame to confirm or to write.
    bool Busy() const { return bridge_.Busy(); }
    // False while the modem's port is lost and not yet opened again (see ZevraTrxBridge).
    bool LinkUp() const { return bridge_.LinkUp(); }
    // Waits up to milliseconds for the serial driver to report data.
    bool WaitForData(int milliseconds);

    bool OnEcho(const ByteArray& buffer, int position, int& count, int& command) override;
    void OnEchoStatus(EchoStatus status, int command, bool& retry) override;
    bool OnMessage(const ByteArray& buffer, int position, int& count) override;
    bool IsKnownMessageId(int messageId) const override;

    bool MatchEchoTemplate(const ByteArray& buffer, int position, int& count);
    bool MatchReceiveTemplate(const ByteArray& buffer, int position, int& count);
    // The first template for the message at position that accept takes and that matches.
    const ZevraReceiveTemplate* FindTemplate(const ByteArray& buffer, int position,
                                             const std::function<bool(const ZevraReceiveTemplate&)>& accept, int& length,
                                             ZevraPropertyList& properties) const;
    // Advisory: false (with a warning) for a message addressed to another modem.
    bool CheckToAddress(const ZevraPropertyList& properties);
    // The device's error code for a negative acknowledgement, else 0.
    int CheckDeviceNak(const ZevraPropertyList& properties);

    ZevraPropertyList& TrxProperties() { return bridge_.TrxProperties(); }
    std::string Response() const { return bridge_.Response(); }
    void ClearResponse() { bridge_.ClearResponse(); }
    void SetTestResponse(const std::string& name) { bridge_.SetTestResponse(name); }
    bool IsUsingTestDriver() const { return bridge_.IsUsingTestDriver(); }

private:
    const ZevraReceiveTemplate& TrxInfoTemplate() const;
    void HandleReceived(const ZevraReceiveTemplate& receive, ZevraPropertyList& properties, const ByteArray& matched);
    void Deliver(IZevraNetworkDevice& device, const std::string& message, const ZevraPropertyList& properties,
                 const ByteArray& matched);

    IZevraMessengerNetwork& network_;
    ZevraTrxBridge bridge_;
};

}
