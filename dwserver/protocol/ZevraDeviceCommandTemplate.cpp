/*
 * Builds a command from its definition text and answers whether it applies to a device identity or
 * to a behavior. The constructor turns the three category texts into range sets and, once the step
 * list is known to be non-empty, derives the input bounds from those steps. MatchTemplate compares
 * either the identity's numbers with the ranges or a name with the behavior, and MessageTemplate
 * hands out one step by index.
 */
#include "dwserver/protocol/ZevraDeviceCommandTemplate.h"

#include "common/Exception.h"
#include "dwserver/protocol/ZevraDeviceIdentity.h"

namespace Zevra {

ZevraDeviceCommandTemplate::ZevraDeviceCommandTemplate(const std::string& name, const std::string& devCat, const std::string& subCat,
                                                       const std::string& firmwareVersion, const std::string& behavior,
                                                       const std::string& input, const std::string& output,
                                                       const MessageTemplates& templates)
    : name_(name),
      devCat_(devCat),
      subCat_(subCat),
      firmwareVersion_(firmwareVersion),
      behavior_(behavior),
      input_(input),
      output_(output),
      templates_(templates)
{
    // This test has to come first because ZevraInputRanges reads every step; inputRanges_ starts
    // default-built and is assigned only after the list is known to be non-empty.
    if (templates_.empty()) throw ArgumentException("templates", "The instance must be initialized with one or more templates.");
    inputRanges_ = ZevraInputRanges(input_, templates_);
}

bool ZevraDeviceCommandTemplate::MatchTemplate(const ZevraDeviceIdentity& identity) const
{
    return devCat_.InRange(identity.DevCat()) && subCat_.InRange(identity.SubCat()) &&
           firmwareVersion_.InRange(identity.FirmwareVersion());
}

bool ZevraDeviceCommandTemplate::MatchTemplate(const std::string& behaviorName) const
{
    // An empty behavior matches no name, not even an empty one.
    return !behavior_.empty() && behavior_ == behaviorName;
}

bool ZevraDeviceCommandTemplate::Unqualified() const
{
    return devCat_.Empty() && subCat_.Empty() && firmwareVersion_.Empty() && behavior_.empty();
}

const ZevraMessageTemplate& ZevraDeviceCommandTemplate::MessageTemplate(int index) const
{
    // Valid indexes run from 0 to MessageCount()-1, so with 3 steps both -1 and 3 throw.
    if (index < 0 || index >= MessageCount()) throw ArgumentOutOfRangeException("index");
    return *templates_[index];
}

}
