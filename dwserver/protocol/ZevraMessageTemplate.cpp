/*
 * Describes one command step that bundles send, checksum-send, acknowledgement and receive
 * templates with the flags the command processor reads. The constructor derives a name and message
 * id when they are not given, normalises the related NAK flags and rejects options that exclude
 * each other. It also merges the property rules of every template, tagged with their phase, ahead
 * of the step's own rules. CreateMessage picks which send template builds the bytes, and
 * EvaluateProperties runs the merged rules against the field list of the first template present.
 */
#include "dwserver/protocol/ZevraMessageTemplate.h"

#include <cstdio>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
// Fallback order: the given name, then the send template's name, then the receive template's name,
// then the message id as two upper-case hex digits of its low byte (0x1A3 gives "A3"); a zero id
// yields an empty name.
std::string DefaultName(const std::string& name, const ZevraSendTemplate* send, const ZevraReceiveTemplate* receive, int messageId)
{
    if (!name.empty()) return name;
    if (send) return send->Name();
    if (receive) return receive->Name();
    if (messageId != 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", messageId & 0xFF);
        return text;
    }
    return std::string();
}
}

ZevraMessageTemplate::ZevraMessageTemplate(const std::string& name, SendTemplatePtr sendTemplate, SendTemplatePtr checksumSendTemplate,
                                           ReceiveTemplatePtr ackTemplate, ReceiveTemplatePtr receiveTemplate, int messageId,
                                           bool sendAlways, const std::string& receiveUntil, bool receiveUntilTrxNak,
                                           bool retryOnTrxNak, bool resend, bool ignoreNak, const std::string& condition,
                                           const std::string& input, const std::string& output,
                                           const ZevraMessagePropertyList& properties)
    : name_(DefaultName(name, sendTemplate.get(), receiveTemplate.get(), messageId)),
      sendTemplate_(std::move(sendTemplate)),
      checksumSendTemplate_(std::move(checksumSendTemplate)),
      ackTemplate_(std::move(ackTemplate)),
      receiveTemplate_(std::move(receiveTemplate)),
      messageId_(sendTemplate_ || !receiveTemplate_ || messageId != 0 ? messageId : receiveTemplate_->MessageId()),
      sendAlways_(sendAlways),
      receiveUntil_(receiveUntil),
      receiveUntilTrxNak_(receiveUntilTrxNak),
      retryOnTrxNak_(retryOnTrxNak && !receiveUntilTrxNak),
      resend_(resend || receiveUntilTrxNak),
      condition_(condition),
      ignoreNak_(ignoreNak),
      input_(input),
      output_(output)
{
    // This tests the messageId parameter rather than messageId_, so an id borrowed from the
    // receive template never trips it.
    if (sendTemplate_ && messageId != 0)
        throw ArgumentException("", "'SendTemplate' and 'MessageId' cannot both be specified, only one can be specified at a time.");
    if (!receiveUntil.empty() && receiveUntilTrxNak)
        throw ArgumentException("",
                                "'ReceiveUntil' and 'ReceiveUntilTrxNak' cannot both be specified, only one can be specified at a time.");

    // The copy order sets the evaluation order (send, ack, receive, then the step's own rules), so
    // a later rule of the same name overwrites earlier ones; the step's own rules without a
    // context count as Send.
    if (sendTemplate_) properties_.CopyFrom(sendTemplate_->MessageProperties(), ZevraMessagePropertyContext::Send);
    if (ackTemplate_) properties_.CopyFrom(ackTemplate_->MessageProperties(), ZevraMessagePropertyContext::Ack);
    if (receiveTemplate_) properties_.CopyFrom(receiveTemplate_->MessageProperties(), ZevraMessagePropertyContext::Receive);
    properties_.CopyFrom(properties, ZevraMessagePropertyContext::Send);
}

void ZevraMessageTemplate::CreateMessage(ZevraPropertyList& values, ByteArray& out) const
{
    // Cleared first so out holds only this message.
    out.Clear();
    const ZevraSendTemplate* chosen = sendTemplate_.get();
    // The checksum variant is used only when both templates exist and "Device.Checksum" is present
    // and not 0; otherwise the plain send template is used.
    if (sendTemplate_ && checksumSendTemplate_ && values.ContainsKey("Device.Checksum") && values.Value("Device.Checksum") != 0)
        chosen = checksumSendTemplate_.get();
    if (chosen)
        chosen->CreateMessage(values, out);
    else
        out.Add(messageId_);
}

void ZevraMessageTemplate::EvaluateProperties(ZevraPropertyList& values, ZevraMessagePropertyContext context,
                                              const NameSet& behaviors) const
{
    properties_.EvaluateProperties(Fields(), values, context, behaviors);
}

const ZevraFieldList& ZevraMessageTemplate::Fields() const
{
    if (sendTemplate_) return sendTemplate_->Fields();
    if (receiveTemplate_) return receiveTemplate_->Fields();
    if (ackTemplate_) return ackTemplate_->Fields();
    if (checksumSendTemplate_) return checksumSendTemplate_->Fields();
    // With no template at all, rules still run, against the shared empty field list.
    return ZevraFieldList::Null();
}

}
