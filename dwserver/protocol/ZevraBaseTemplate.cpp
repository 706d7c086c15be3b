#include "dwserver/protocol/ZevraBaseTemplate.h"

#include <boost/format.hpp>

#include "common/Utilities.h"
#include "dwserver/protocol/ZevraFieldList.h"

namespace Zevra {

ZevraBaseTemplate::ZevraBaseTemplate(int messageId, const std::string& name, const std::string& templateText,
                                     const ZevraFieldList& fields, const ZevraMessagePropertyList& properties)
    : messageId_(messageId), name_(name), template_(templateText), fields_(&fields), properties_(properties)
{
    Utilities::Split(templateText, tokens_);
}

std::string ZevraBaseTemplate::ToStringBase(const char* className) const
{
    return (boost::format("%s Name=\"%s\" MessageId=\"%02X\" Template=\"%s\"") % className % name_ % messageId_ % template_).str();
}

const ZevraField& ZevraBaseTemplate::Field(const std::string& name) const { return fields_->Field(name); }

}
