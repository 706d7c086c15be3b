/*
 * Recognises a received message by its id byte, then lets the layout check the bytes, the optional
 * condition decide, and the values be stored. The constructor builds the layout and the compiled
 * condition once; matching only reads them and writes nothing but the caller's length and values.
 */
#include "dwserver/protocol/ZevraReceiveTemplate.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
void RequireKey(const std::string& key)
{
    // Turns the key error into a FormatException, the type the constructor is documented to throw.
    if (!ZevraPropertyList::IsValidKey(key)) throw FormatException(InvalidKeyException(key).Message());
}
}

ZevraReceiveTemplate::ZevraReceiveTemplate(int messageId, const std::string& name, const std::string& templateText,
                                           ZevraReceiveResponseType responseType, const std::string& condition,
                                           const ZevraFieldList& fields, const ZevraMessagePropertyList& properties,
                                           ZevraReceiveContext context)
    : ZevraBaseTemplate(messageId, name, templateText, fields, properties),
      responseType_(responseType),
      condition_(condition),
      compiledCondition_(condition),
      context_(context),
      layout_(Tokens(), fields)
{
    for (const auto& token : Tokens()) {
        int byte;
        if (Utilities::TryParseByte(token, byte) || token == "??") continue;
        if (const ZevraField* field = fields.Find(token)) {
            for (const auto& key : field->PropertyNames()) RequireKey(key);
        } else {
            RequireKey(token);
        }
    }
}

bool ZevraReceiveTemplate::MatchTemplate(const ByteArray& data, int start, int& length, ZevraPropertyList& values) const
{
    length = 0;
    // The first byte must be this template's message id; an empty buffer or a start past the end
    // fails before any byte is read.
    if (start < 0 || start >= data.Length() || data[start] != MessageId()) return false;
    if (values.Empty()) {
        // Most templates tried do not fit: decide on the bytes alone and build the
        // properties only for the one that does.
        if (!layout_.Fits(data, start)) return false;
        if (!ConditionHolds([&](const std::string& name, int& value) { return layout_.Find(data, start, name, value); })) return false;
        layout_.Store(data, start, values);
    } else {
        // Stored as they are read, so that the condition sees the caller's other
        // properties and a constant among them refuses a new value where it always did.
        if (!layout_.Store(data, start, values)) return false;
        if (!ConditionHolds(values.Lookup())) return false;
    }
    // Only a match gets MessageId, and length counts the id byte plus the layout, so a layout of 9
    // bytes gives 10.
    values.Value("MessageId", MessageId());
    length = 1 + layout_.Size();
    return true;
}

bool ZevraReceiveTemplate::ConditionHolds(const ExpressionEvaluator::Lookup& lookup) const
{
    if (condition_.empty()) return true;
    try {
        return compiledCondition_.Evaluate(lookup) != 0;
    } catch (const FormatException&) {
        // A condition that cannot be evaluated is logged and then treated as holding, so an error
        // in it never stops its template matching.
        Log::Write(Log::Error, (boost::format("WARNING: Skipping condition '%s' for receive template '%s' due to error in condition") %
                                condition_ % Name())
                                   .str());
    }
    return true;
}

}
