#pragma once
// A named value that a template places into message bytes and reads back: a
// big-endian number of 1 to 4 bytes, or one byte split into subfields (lowest bits first).
#include <memory>
#include <string>
#include <vector>

#include "dwserver/protocol/ByteArray.h"
#include "dwserver/protocol/ZevraSubfield.h"

namespace Zevra {

class ZevraPropertyList;

class ZevraField {
public:
    using Subfields = std::vector<std::shared_ptr<ZevraSubfield>>;

    ZevraField(const std::string& name, int bytes);
    ZevraField(const std::string& name, const Subfields& subfields);

    const std::string& Name() const { return name_; }
    int Bytes() const { return bytes_; }
    const Subfields& GetSubfields() const { return subfields_; }
    // The property names that reading this field produces.
    std::vector<std::string> PropertyNames() const;

    // Appends the field's bytes built from the properties; false when nothing was known.
    bool ToByteArray(const ZevraPropertyList& properties, ByteArray& out) const;
    int ToInt(const ZevraPropertyList& properties) const;
    // Reads the field at *position and advances it; false when the bytes are not there.
    bool ToProperties(const ByteArray& data, int* position, ZevraPropertyList& properties) const;
    // Stores a known value under name (the field's own name when empty), split into
    // subfield properties when the field has subfields.
    void ToProperties(int value, ZevraPropertyList& properties, const std::string& name = std::string()) const;

private:
    std::string name_;
    int bytes_;
    Subfields subfields_;
};

}
