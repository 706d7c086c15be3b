#include "dwserver/commands/ZevraCommand.h"

#include <boost/format.hpp>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "dwserver/commands/IZevraCommandNetwork.h"
#include "dwserver/modem/ZevraMessageResult.h"
#include "dwserver/modem/ZevraMessenger.h"
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"

namespace Zevra {

namespace {
bool ExpectsReplies(const ZevraDeviceCommandTemplate& command)
{
    for (int i = 0; i < command.MessageCount(); ++i) {
        const ZevraMessageTemplate& message = command.MessageTemplate(i);
        if (message.GetAckTemplate() || message.GetReceiveTemplate()) return true;
    }
    return false;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Steady() - start).count();
}
}

ZevraCommand::ZevraCommand(IZevraCommandNetwork& network, int instance, const ZevraDeviceCommandTemplate& command,
                           IZevraNetworkDevice& device, const ZevraPropertyList& input)
    : network_(network), instance_(instance), command_(command), device_(device), noReplies_(!ExpectsReplies(command)), input_(input)
{
    Reset();
}

void ZevraCommand::Reset()
{
    messageIndex_ = 0;
    lastSentMessage_.Clear();
    step_ = Step::Sent;
    messageOutputs_.Clear();
    output_.Clear();
    messageProperties_.Clear();
    messageProperties_.CopyFrom(input_, true, std::string());
    messageProperties_.Value("ToAddress", device_.Address());
    messageProperties_.CopyFrom(device_.Properties(), false, std::string());
    commandStart_ = messageStart_ = Clock::Steady();
}

void ZevraCommand::CreateMessage(ByteArray& out, const ZevraReceiveTemplate*& echo)
{
    const ZevraMessageTemplate& message = ActiveMessage();
    message.EvaluateProperties(messageProperties_, ZevraMessagePropertyContext::Send, device_.DeviceTypeInfo().behaviors);
    message.CreateMessage(messageProperties_, out);
    lastSentMessage_ = out;
    const ZevraReceiveTemplate* receive = message.GetReceiveTemplate();
    echo = receive && receive->ResponseType() == ZevraReceiveResponseType::Echo ? receive : nullptr;
    messageStart_ = Clock::Steady();
}

bool ZevraCommand::MatchTemplate(const ByteArray& buffer, int position, int& count)
{
    count = 0;
    if (messageIndex_ < 0 || messageIndex_ >= MessageCount()) {
        Log::Write(Log::Warning,
                   (boost::format("WARNING: Command '%s' cannot process message because there is no active template") % Name()).str());
        return false;
    }
    const ZevraMessageTemplate& message = ActiveMessage();
    ZevraMessenger& messenger = network_.Messenger();

    if (!AckSeen() && message.GetAckTemplate()) {
        const ZevraReceiveTemplate& ack = *message.GetAckTemplate();
        ZevraPropertyList properties;
        int length = 0;
        if (ack.MatchTemplate(buffer, position, length, properties)) {
            const ByteArray matched(buffer, position, length);
            Log::Write((boost::format("ACK TEMPLATE '%s' MATCHED: %s (Command='%s') ...\n%s") % ack.Name() % matched.ToString() % Name() %
                        properties.ToString(1))
                           .str());
            messenger.CheckToAddress(properties);
            step_ = Step::Acknowledged;
            const bool nak = properties.ContainsKey("MessageFlags.Broadcast") && properties.Value("MessageFlags.Broadcast") != 0 &&
                             !message.IgnoreNak();
            if (nak)
                OnMessageNak(properties);
            else
                OnMessageAck(properties);
            Deliver(ack, properties, matched);
            count = length;
            return true;
        }
    }

    const ZevraReceiveTemplate* receive = message.GetReceiveTemplate();
    if (!receive) return false;
    ZevraPropertyList properties(input_);
    int length = 0;
    if (!receive->MatchTemplate(buffer, position, length, properties)) return false;
    const ByteArray matched(buffer, position, length);
    const bool ackMissed = !AckSeen() && message.GetAckTemplate();
    OnMessageReceived(properties);
    Log::Write((boost::format("RECEIVE TEMPLATE '%s' MATCHED: %s (Command='%s') ...\n%s") % receive->Name() % matched.ToString() %
                Name() % properties.ToString(1))
                   .str());
    messenger.CheckToAddress(properties);
    if (ackMissed)
        Log::Write(Log::Warning, (boost::format("WARNING: ACK not detected for Command='%s' ReceiveTemplate='%s'") % Name() %
                                  message.GetAckTemplate()->Name())
                                     .str());
    Deliver(*receive, properties, matched);
    count = length;
    return true;
}

void ZevraCommand::Deliver(const ZevraReceiveTemplate& receive, const ZevraPropertyList& properties, const ByteArray& matched)
{
    ZevraMessageResult result(Name(), instance_, device_, receive.Name(), properties);
    device_.OnMessage(result, matched.ToString(1));
}

void ZevraCommand::OnMessageAck(ZevraPropertyList& properties)
{
    const ZevraMessageTemplate& message = ActiveMessage();
    properties.CopyFrom(messageProperties_, false, std::string());
    message.EvaluateProperties(properties, ZevraMessagePropertyContext::Ack, device_.DeviceTypeInfo().behaviors);
    OnUpdateOutput(properties);
    // Repeated until the modem refuses it, or its replies are still to come.
    if (!message.ReceiveUntilTrxNak() && !message.GetReceiveTemplate()) FinishMessage();
}

void ZevraCommand::OnMessageNak(const ZevraPropertyList& properties)
{
    network_.Messenger().CheckDeviceNak(properties);
    step_ = Step::Failed;
}

void ZevraCommand::OnMessageReceived(ZevraPropertyList& properties)
{
    const ZevraMessageTemplate& message = ActiveMessage();
    message.EvaluateProperties(properties, ZevraMessagePropertyContext::Receive, device_.DeviceTypeInfo().behaviors);
    NextPropertyList().CopyFrom(properties, true, std::string());
    OnUpdateOutput(properties);
    if (message.ReceiveUntilTrxNak()) {
        step_ = Step::Replied;
        return;
    }
    bool complete = true;
    const std::string& until = message.ReceiveUntil();
    if (!until.empty()) {
        try {
            complete = properties.EvaluateCondition(until) != 0;
            Log::Write((boost::format("RECEIVE UNTIL: '%s' -> '%s'") % until % (complete ? "TRUE" : "FALSE")).str());
        } catch (const FormatException&) {
            complete = true;
        }
    }
    step_ = complete ? Step::Done : Step::Replied;
}

void ZevraCommand::OnTrxAck()
{
    lastSentMessage_.Clear();
    const ZevraMessageTemplate& message = ActiveMessage();
    const ZevraReceiveTemplate* receive = message.GetReceiveTemplate();
    const bool echoReply = receive && receive->ResponseType() == ZevraReceiveResponseType::Echo;
    if ((message.GetAckTemplate() || receive) && !echoReply) {
        // A message written again keeps what its device already said.
        if (step_ == Step::Sent || step_ == Step::Done) step_ = Step::Echoed;
    } else {
        FinishMessage();
    }
}

void ZevraCommand::OnTrxNak() { FinishMessage(); }

void ZevraCommand::FinishMessage() { step_ = Step::Done; }

void ZevraCommand::NextMessage()
{
    ++messageIndex_;
    step_ = Step::Sent;
}

ZevraPropertyList& ZevraCommand::NextPropertyList()
{
    ZevraPropertyList& next = messageOutputs_.Next();
    const ZevraReceiveTemplate* receive = ActiveMessage().GetReceiveTemplate();
    if (receive && receive->MessageId() != 0) next.Value("MessageId", receive->MessageId());
    return next;
}

void ZevraCommand::OnUpdateOutput(const ZevraPropertyList& properties)
{
    if (!command_.Output().empty()) output_.CopyFrom(properties, true, command_.Output());
    device_.Properties().CopyFrom(properties, true, "Device.*");
}

const ZevraMessageTemplate& ZevraCommand::ActiveMessage() const { return command_.MessageTemplate(messageIndex_); }

bool ZevraCommand::CommandComplete() const { return noReplies_ || (step_ == Step::Done && IsLastMessage()); }

long long ZevraCommand::MessageElapsedTime() const { return MillisecondsSince(messageStart_); }

long long ZevraCommand::CommandElapsedTime() const { return MillisecondsSince(commandStart_); }

const std::string& ZevraCommand::Name() const { return command_.Name(); }

int ZevraCommand::MessageCount() const { return command_.MessageCount(); }

bool ZevraCommand::IsLastMessage() const { return messageIndex_ + 1 >= MessageCount(); }

}
