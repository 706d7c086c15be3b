#pragma once
// The category, sub-category and firmware version a device reports, and the SKU of
// the device type it matched.
#include <string>

namespace Zevra {

class ZevraDeviceIdentity {
public:
    ZevraDeviceIdentity() = default;
    ZevraDeviceIdentity(int devCat, int subCat, int firmwareVersion, const std::string& sku = std::string())
        : devCat_(devCat), subCat_(subCat), firmwareVersion_(firmwareVersion), sku_(sku)
    {
    }

    int DevCat() const { return devCat_; }
    int SubCat() const { return subCat_; }
    int FirmwareVersion() const { return firmwareVersion_; }
    const std::string& Sku() const { return sku_; }
    void Sku(const std::string& sku) { sku_ = sku; }

    bool Empty() const { return devCat_ == 0 && subCat_ == 0 && firmwareVersion_ == 0; }
    // The SKU is not part of the identity.
    bool operator==(const ZevraDeviceIdentity& other) const
    {
        return devCat_ == other.devCat_ && subCat_ == other.subCat_ && firmwareVersion_ == other.firmwareVersion_;
    }
    bool operator!=(const ZevraDeviceIdentity& other) const { return !(*this == other); }

private:
    int devCat_ = 0;
    int subCat_ = 0;
    int firmwareVersion_ = 0;
    std::string sku_;
};

}
