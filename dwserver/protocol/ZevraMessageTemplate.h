#pragma once
// One step of a command: which message to send (and its checksum variant), which
// acknowledgement and answer to expect, and the flags that steer the command processor.
#include <memory>
#include <string>

#include "common/iless.h"
#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraMessagePropertyList.h"
#include "dwserver/protocol/ZevraReceiveTemplate.h"
#include "dwserver/protocol/ZevraSendTemplate.h"

namespace Zevra {

class ZevraMessageTemplate {
public:
    using SendTemplatePtr = std::shared_ptr<const ZevraSendTemplate>;
    using ReceiveTemplatePtr = std::shared_ptr<const ZevraReceiveTemplate>;

    // ArgumentException for a send template together with a message id, or for
    // "ReceiveUntil" together with "ReceiveUntilTrxNak".
    ZevraMessageTemplate(const std::string& name, SendTemplatePtr sendTemplate, SendTemplatePtr checksumSendTemplate,
                         ReceiveTemplatePtr ackTemplate, ReceiveTemplatePtr receiveTemplate, int messageId, bool sendAlways,
                         const std::string& receiveUntil, bool receiveUntilTrxNak, bool retryOnTrxNak, bool resend, bool ignoreNak,
                         const std::string& condition, const std::string& input, const std::string& output,
                         const ZevraMessagePropertyList& properties);

    // The checksum variant when both exist and "Device.Checksum" is not 0; a lone
    // message id byte when there is no send template.
    void CreateMessage(ZevraPropertyList& values, ByteArray& out) const;
    void EvaluateProperties(ZevraPropertyList& values, ZevraMessagePropertyContext context, const NameSet& behaviors) const;
    // The field list of the first present of send, receive, ack and checksum template.
    const ZevraFieldList& Fields() const;

    const std::string& Name() const { return name_; }
    const ZevraSendTemplate* GetSendTemplate() const { return sendTemplate_.get(); }
    const ZevraSendTemplate* GetChecksumSendTemplate() const { return checksumSendTemplate_.get(); }
    const ZevraReceiveTemplate* GetAckTemplate() const { return ackTemplate_.get(); }
    const ZevraReceiveTemplate* GetReceiveTemplate() const { return receiveTemplate_.get(); }
    int MessageId() const { return messageId_; }
    bool SendAlways() const { return sendAlways_; }
    const std::string& ReceiveUntil() const { return receiveUntil_; }
    bool ReceiveUntilTrxNak() const { return receiveUntilTrxNak_; }
    bool RetryOnTrxNak() const { return retryOnTrxNak_; }
    bool Resend() const { return resend_; }
    bool IgnoreNak() const { return ignoreNak_; }
    const std::string& Condition() const { return condition_; }
    const std::string& Input() const { return input_; }
    const std::string& Output() const { return output_; }
    const ZevraMessagePropertyList& Properties() const { return properties_; }

private:
    std::string name_;
    SendTemplatePtr sendTemplate_;
    SendTemplatePtr checksumSendTemplate_;
    ReceiveTemplatePtr ackTemplate_;
    ReceiveTemplatePtr receiveTemplate_;
    int messageId_;
    bool sendAlways_;
    std::string receiveUntil_;
    bool receiveUntilTrxNak_;
    bool retryOnTrxNak_;
    bool resend_;
    std::string condition_;
    bool ignoreNak_;
    std::string input_;
    std::string output_;
    ZevraMessagePropertyList properties_;
};

}
