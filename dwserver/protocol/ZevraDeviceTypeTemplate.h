/*
 * Declares a device type template that parses its three range texts once in the constructor and is
 * only read after that, since every other member is a const accessor. MatchTemplate compares a
 * device identity with those ranges.
 */
#pragma once
// A kind of device, recognised by its category numbers: its behaviors, group count
// and the constant facts every device of the kind starts with.
#include <string>

#include "dwserver/protocol/RangeSet.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

// A declaration is enough here because the identity is only passed by reference.
class ZevraDeviceIdentity;

class ZevraDeviceTypeTemplate {
public:
    ZevraDeviceTypeTemplate(const std::string& name, const std::string& devCat, const std::string& subCat,
                            const std::string& firmwareVersion, const std::string& behaviors, const std::string& sku, int groups,
                            const ZevraPropertyList& properties);

    bool MatchTemplate(const ZevraDeviceIdentity& identity) const;

    const std::string& Name() const { return name_; }
    // This is the raw behaviors text as the constructor received it, and nothing here splits it.
    const std::string& Behaviors() const { return behaviors_; }
    const std::string& Sku() const { return sku_; }
    int Groups() const { return groups_; }
    const ZevraPropertyList& Properties() const { return properties_; }
    const RangeSet& DevCat() const { return devCat_; }
    const RangeSet& SubCat() const { return subCat_; }
    const RangeSet& FirmwareVersion() const { return firmwareVersion_; }

private:
    std::string name_;
    RangeSet devCat_;
    RangeSet subCat_;
    RangeSet firmwareVersion_;
    std::string behaviors_;
    std::string sku_;
    int groups_;
    ZevraPropertyList properties_;
};

}
