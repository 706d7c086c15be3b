/*
 * Holds a device type read from the definition and tests a device identity against it. The
 * constructor turns the category, sub-category and firmware texts into RangeSets and keeps the
 * behaviors text, SKU, group count and properties as given.
 */
#include "dwserver/protocol/ZevraDeviceTypeTemplate.h"

#include "dwserver/protocol/ZevraDeviceIdentity.h"

namespace Zevra {

ZevraDeviceTypeTemplate::ZevraDeviceTypeTemplate(const std::string& name, const std::string& devCat, const std::string& subCat,
                                                 const std::string& firmwareVersion, const std::string& behaviors,
                                                 const std::string& sku, int groups, const ZevraPropertyList& properties)
    : name_(name),
      devCat_(devCat),
      subCat_(subCat),
      firmwareVersion_(firmwareVersion),
      behaviors_(behaviors),
      sku_(sku),
      groups_(groups),
      properties_(properties)
{
}

bool ZevraDeviceTypeTemplate::MatchTemplate(const ZevraDeviceIdentity& identity) const
{
    // A type matches only when all three numbers lie in range, so one miss rejects it.
    return devCat_.InRange(identity.DevCat()) && subCat_.InRange(identity.SubCat()) &&
           firmwareVersion_.InRange(identity.FirmwareVersion());
}

}
