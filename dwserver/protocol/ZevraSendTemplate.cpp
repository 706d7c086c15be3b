/*
 * Builds an outgoing message: the id byte first, then each template token in order, resolved
 * against the template's fields, then the caller's property values, then as a literal byte. With
 * log mode on, the finished bytes and values are written to the log.
 */
#include "dwserver/protocol/ZevraSendTemplate.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

ZevraSendTemplate::ZevraSendTemplate(int messageId, const std::string& name, const std::string& templateText,
                                     const ZevraFieldList& fields, const ZevraMessagePropertyList& properties)
    : ZevraBaseTemplate(messageId, name, templateText, fields, properties)
{
}

void ZevraSendTemplate::CreateMessage(const ZevraPropertyList& values, ByteArray& out) const
{
    out.Clear();
    out.Add(MessageId());
    // A template without tokens yields just the one id byte.
    if (Tokens().empty()) {
        if (!Log::dwserver_log_mode) return;
        Log::Write((boost::format("Create message using SendTemplate='%s' -> %s ...\n  MessageId=%02X\n  Template=''") % Name() %
                    out.ToString(0) % MessageId())
                       .str());
        return;
    }
    for (const auto& token : Tokens()) {
        const ZevraField* field = Fields().Find(token);
        // A field that cannot write itself falls through to the property and literal checks under
        // the same token name.
        if (field && field->ToByteArray(values, out)) continue;
        int byte;
        if (values.TryValue(token, byte)) {
            out.Add(byte);
            continue;
        }
        if (Utilities::TryParseByte(token, byte)) {
            out.Add(byte);
            continue;
        }
        // The bytes added before the failing token stay in out when this throws.
        throw Exception((boost::format("Failed to create message using SendTemplate '%s', could not resolve '%s' in template '%s'") %
                         Name() % token % Template())
                            .str());
    }
    if (!Log::dwserver_log_mode) return;
    Log::Write((boost::format("Create message using SendTemplate='%s' -> %s ...\n  MessageId=%02X\n  Template='%s'\n%s") % Name() %
                out.ToString(0) % MessageId() % Template() % values.ToString(1))
                   .str());
}

}
