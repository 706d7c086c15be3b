#pragma once
// A group of bits inside a one-byte field; its value travels as the property
// "<field>.<subfield>", for example "MessageFlags.Ack".
#include <string>

namespace Zevra {

class ZevraSubfield {
public:
    ZevraSubfield(const std::string& fieldName, const std::string& name, int bits);

    const std::string& Name() const { return name_; }
    const std::string& FullName() const { return fullName_; }
    int Bits() const { return bits_; }

private:
    std::string name_;
    std::string fullName_;
    int bits_;
};

}
