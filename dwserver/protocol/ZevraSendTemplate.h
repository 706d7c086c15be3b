#pragma once
// Turns a property list into the bytes of one modem message.
#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraBaseTemplate.h"

namespace Zevra {

class ZevraPropertyList;

class ZevraSendTemplate : public ZevraBaseTemplate {
public:
    ZevraSendTemplate(int messageId, const std::string& name, const std::string& templateText, const ZevraFieldList& fields,
                      const ZevraMessagePropertyList& properties);

    std::string ToString() const override { return ToStringBase("ZevraSendTemplate"); }

    // The message id, then per token a field, a property byte or a literal byte;
    // Exception when a token resolves to none of them.
    void CreateMessage(const ZevraPropertyList& values, ByteArray& out) const;
};

}
