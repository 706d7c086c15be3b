#pragma once
// Executes the command the queue has started: builds each message, has the messenger
// send it, and reacts to the echo, the modem's status byte and the device's messages.
// It decides when a message is done, when to send the next one or repeat one, and when
// the command has succeeded, failed or timed out, and reports that to the queue.
//
// No lock: runs on the thread that drives the network. The echo callbacks run inside
// the bridge's send, the message callback inside its framing.
#include <chrono>
#include <list>
#include <memory>

#include "dwserver/modem/IZevraCommandReplies.h"
#include "dwserver/modem/LinkTimings.h"
#include "dwserver/protocol/ByteArray.h"

namespace Zevra {

class IZevraCommandNetwork;
class IZevraNetworkDevice;
class ZevraCommand;
class ZevraDeviceCommandTemplate;
class ZevraPropertyList;
class ZevraReceiveTemplate;

class ZevraCommandProcessor : public IZevraCommandReplies {
public:
    // The network and the timings outlive the processor.
    ZevraCommandProcessor(IZevraCommandNetwork& network, const LinkTimings& timings);

    void BeginCommand(int instance, IZevraNetworkDevice& device, const ZevraDeviceCommandTemplate& command,
                      const ZevraPropertyList& input);
    // Restarts or fails a command whose message has waited too long.
    void Update();
    // When Update must next look at the commands in progress (max: none is running).
    std::chrono::steady_clock::time_point NextTimeout() const;
    bool ProcessEcho(const ByteArray& buffer, int position, int& count, int& command) override;
    void SetEchoStatus(EchoStatus status, int command, bool& retry) override;
    bool MatchTemplate(const ByteArray& buffer, int position, int& count) override;
    // Forgets a removed device's command without reporting it.
    void OnRemove(IZevraNetworkDevice& device);
    // Forgets every command without reporting it: the modem link is gone, the queue
    // fails them.
    void ForgetAll();

    int ActiveCount() const { return static_cast<int>(commands_.size()); }

private:
    using CommandPtr = std::shared_ptr<ZevraCommand>;

    // The command's token in the echo callbacks is its instance number.
    CommandPtr Find(int token) const;
    void SendMessage(const CommandPtr& command, const char* format);
    void ActOnFlags(const CommandPtr& command, bool afterDeviceMessage);
    void Complete(const CommandPtr& command);
    void Fail(const CommandPtr& command);
    void Forget(const CommandPtr& command);
    void ClearEcho();

    IZevraCommandNetwork& network_;
    const LinkTimings& timings_;
    std::list<CommandPtr> commands_;  // newest at the front
    ByteArray message_;               // the message last built
    const ZevraReceiveTemplate* echoTemplate_ = nullptr;  // set together with echoCommand_
    CommandPtr echoCommand_;
};

}
