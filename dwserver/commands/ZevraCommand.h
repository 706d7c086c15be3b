#pragma once
// One execution of a device command: builds each of its messages from the command
// template, recognises the acknowledgements and replies to the current one, and keeps
// the outputs. Its flags tell the command processor where it stands.
#include <chrono>
#include <string>

#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "dwserver/protocol/ZevraPropertyListArray.h"

namespace Zevra {

class IZevraCommandNetwork;
class IZevraNetworkDevice;
class ZevraDeviceCommandTemplate;
class ZevraMessageTemplate;
class ZevraReceiveTemplate;

class ZevraCommand {
public:
    // Where the current message stands. The modem's status moves a written message
    // on; the device's acknowledgement and replies move it further; a refusal by the
    // device fails the command. A time-out restarts the command at Sent.
    enum class Step {
        Sent,          // built and handed to the modem link
        Echoed,        // the modem took it; the device's answer is awaited
        Acknowledged,  // the device acknowledged it; its replies are awaited
        Replied,       // replies came, more are awaited
        Done,          // nothing more is awaited for this message
        Failed,        // the device refused it
    };

    // The network, the template and the device outlive the command.
    ZevraCommand(IZevraCommandNetwork& network, int instance, const ZevraDeviceCommandTemplate& command, IZevraNetworkDevice& device,
                 const ZevraPropertyList& input);

    // Starts over at the first message with empty outputs.
    void Reset();
    // Builds the current message; echo receives the template its echo must match, or
    // null when the plain echo is expected.
    void CreateMessage(ByteArray& out, const ZevraReceiveTemplate*& echo);
    // Recognises a device's acknowledgement or reply to the current message.
    bool MatchTemplate(const ByteArray& buffer, int position, int& count);
    void OnTrxAck();
    void OnTrxNak();
    void NextMessage();
    // Opens a new entry in the message outputs.
    ZevraPropertyList& NextPropertyList();
    // Copies decoded properties to the command output and the device's stored facts.
    void OnUpdateOutput(const ZevraPropertyList& properties);

    const ZevraMessageTemplate& ActiveMessage() const;
    // Its last message is done; a command that expects no reply at all counts as
    // complete when first asked.
    bool CommandComplete() const;
    Step CurrentStep() const { return step_; }
    bool CommandFailed() const { return step_ == Step::Failed; }
    bool MessageComplete() const { return step_ == Step::Done; }
    // Milliseconds on the monotonic clock.
    long long MessageElapsedTime() const;
    std::chrono::steady_clock::time_point MessageStart() const { return messageStart_; }
    long long CommandElapsedTime() const;
    int RetryCount() const { return retryCount_; }
    void RetryCount(int count) { retryCount_ = count; }

    const std::string& Name() const;
    int MessageIndex() const { return messageIndex_; }
    int MessageCount() const;
    int CommandInstance() const { return instance_; }
    IZevraNetworkDevice& Device() const { return device_; }
    const ByteArray& LastSentMessage() const { return lastSentMessage_; }
    const ZevraPropertyList& Output() const { return output_; }
    const ZevraPropertyListArray& MessageOutput() const { return messageOutputs_; }

private:
    bool IsLastMessage() const;
    void FinishMessage();
    void OnMessageAck(ZevraPropertyList& properties);
    void OnMessageNak(const ZevraPropertyList& properties);
    void OnMessageReceived(ZevraPropertyList& properties);
    void Deliver(const ZevraReceiveTemplate& receive, const ZevraPropertyList& properties, const ByteArray& matched);

    IZevraCommandNetwork& network_;
    int instance_;
    const ZevraDeviceCommandTemplate& command_;
    IZevraNetworkDevice& device_;
    bool noReplies_;
    int retryCount_ = 0;
    ByteArray lastSentMessage_;  // without its start byte
    ZevraPropertyList input_;
    ZevraPropertyList messageProperties_;
    ZevraPropertyList output_;
    ZevraPropertyListArray messageOutputs_;
    std::chrono::steady_clock::time_point commandStart_;
    std::chrono::steady_clock::time_point messageStart_;
    int messageIndex_ = 0;
    // The device's acknowledgement of the current message has been seen.
    bool AckSeen() const { return step_ == Step::Acknowledged || step_ == Step::Replied; }

    Step step_ = Step::Sent;
};

}
