#pragma once
// A named command that a device or the modem understands: its message steps and
// the categories or behavior it is offered for.
#include <memory>
#include <string>
#include <vector>

#include "dwserver/protocol/RangeSet.h"
#include "dwserver/protocol/ZevraInputRanges.h"
#include "dwserver/protocol/ZevraMessageTemplate.h"

namespace Zevra {

class ZevraDeviceIdentity;

class ZevraDeviceCommandTemplate {
public:
    using MessageTemplates = std::vector<std::shared_ptr<const ZevraMessageTemplate>>;

    // FormatException for a bad range text; ArgumentException for no templates.
    ZevraDeviceCommandTemplate(const std::string& name, const std::string& devCat, const std::string& subCat,
                               const std::string& firmwareVersion, const std::string& behavior, const std::string& input,
                               const std::string& output, const MessageTemplates& templates);

    // All three categories of the identity lie in the command's ranges.
    bool MatchTemplate(const ZevraDeviceIdentity& identity) const;
    // The command belongs to exactly that behavior (case respected).
    bool MatchTemplate(const std::string& behaviorName) const;
    // No range and no behavior: offered to every device, identified or not.
    bool Unqualified() const;

    int MessageCount() const { return static_cast<int>(templates_.size()); }
    const ZevraMessageTemplate& MessageTemplate(int index) const;

    const std::string& Name() const { return name_; }
    const std::string& Behavior() const { return behavior_; }
    const std::string& Input() const { return input_; }
    const std::string& Output() const { return output_; }
    // What each input may hold, from where the steps put it.
    const ZevraInputRanges& InputRanges() const { return inputRanges_; }
    const RangeSet& DevCat() const { return devCat_; }
    const RangeSet& SubCat() const { return subCat_; }
    const RangeSet& FirmwareVersion() const { return firmwareVersion_; }

private:
    std::string name_;
    RangeSet devCat_;
    RangeSet subCat_;
    RangeSet firmwareVersion_;
    std::string behavior_;
    std::string input_;
    std::string output_;
    MessageTemplates templates_;
    ZevraInputRanges inputRanges_;
};

}
