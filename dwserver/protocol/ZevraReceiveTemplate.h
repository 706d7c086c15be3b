#pragma once
// Recognises the bytes of one received message (or of the modem's echo of a sent
// one) and turns them into properties.
#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/CompiledCondition.h"
#include "dwserver/protocol/ReceiveLayout.h"
#include "dwserver/protocol/ZevraBaseTemplate.h"
#include "dwserver/protocol/ZevraEnums.h"

namespace Zevra {

class ZevraPropertyList;

class ZevraReceiveTemplate : public ZevraBaseTemplate {
public:
    // FormatException when a template token could never be stored as a property, so
    // that matching received bytes cannot fail on it later.
    ZevraReceiveTemplate(int messageId, const std::string& name, const std::string& templateText,
                         ZevraReceiveResponseType responseType, const std::string& condition, const ZevraFieldList& fields,
                         const ZevraMessagePropertyList& properties, ZevraReceiveContext context);

    std::string ToString() const override { return ToStringBase("ZevraReceiveTemplate"); }

    // Whether the message at data[start] fits; length is its size from start on.
    // values may hold partial properties after a failed match.
    bool MatchTemplate(const ByteArray& data, int start, int& length, ZevraPropertyList& values) const;

    ZevraReceiveResponseType ResponseType() const { return responseType_; }
    ZevraReceiveContext Context() const { return context_; }
    const std::string& Condition() const { return condition_; }

private:
    bool ConditionHolds(const ExpressionEvaluator::Lookup& lookup) const;

    ZevraReceiveResponseType responseType_;
    std::string condition_;
    CompiledCondition compiledCondition_;  // condition_, parsed once
    ZevraReceiveContext context_;
    ReceiveLayout layout_;
};

}
