/*
 * Moves a field's value between message bytes and named properties. Writing uses the whole value
 * stored under the field's name if there is one; otherwise it packs whichever subfield properties
 * are present into one byte. Reading takes the bytes at a position, most significant first, or
 * splits a single byte into subfield properties. The two constructors set the shape: either 1 to 4
 * bytes, or subfields that add up to exactly eight bits.
 */
#include "dwserver/protocol/ZevraField.h"

#include "common/Exception.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
// Builds a mask of the low bits, so Mask(3) is 7. For 32 or more it returns all ones, because
// shifting 1u by 32 is undefined.
unsigned int Mask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }
}

ZevraField::ZevraField(const std::string& name, int bytes) : name_(name), bytes_(bytes)
{
    if (name.empty()) throw ArgumentNullException("name");
    if (bytes < 1 || bytes > 4) throw ArgumentOutOfRangeException("bytes", "Bytes must be between 1 and 4");
}

ZevraField::ZevraField(const std::string& name, const Subfields& subfields) : name_(name), bytes_(1), subfields_(subfields)
{
    if (name.empty()) throw ArgumentNullException("name");
    int bits = 0;
    for (const auto& subfield : subfields) bits += subfield->Bits();
    if (bits != 8) throw ArgumentOutOfRangeException("subfields", "Combined size of subfields must equal 8 (one byte)");
}

std::vector<std::string> ZevraField::PropertyNames() const
{
    if (subfields_.empty()) return {name_};
    std::vector<std::string> names;
    for (const auto& subfield : subfields_) names.push_back(subfield->FullName());
    return names;
}

bool ZevraField::ToByteArray(const ZevraPropertyList& properties, ByteArray& out) const
{
    int whole;
    if (properties.TryValue(name_, whole)) {
        const auto value = static_cast<unsigned int>(whole);
        // Writes the most significant byte first, so 0x1234 in 2 bytes appends 0x12 and then 0x34;
        // bytes above bytes_ are dropped.
        for (int i = bytes_ - 1; i >= 0; --i) out.Add(static_cast<int>((value >> (8 * i)) & 0xFF));
        return true;
    }
    if (subfields_.empty()) return false;
    unsigned int byte = 0;
    int shift = 0;
    bool found = false;
    // Subfields fill the byte from bit 0 upward in list order. With widths 3 and 5, parts 5 and 2
    // give 5 | 2<<3 = 0x15, and a subfield without a value leaves its bits zero.
    for (const auto& subfield : subfields_) {
        int part;
        if (properties.TryValue(subfield->FullName(), part)) {
            byte |= static_cast<unsigned int>(part) << shift;
            found = true;
        }
        shift += subfield->Bits();
    }
    if (found) out.Add(static_cast<int>(byte & 0xFF));
    return found;
}

int ZevraField::ToInt(const ZevraPropertyList& properties) const
{
    ByteArray bytes;
    if (!ToByteArray(properties, bytes)) throw KeyNotFoundException(name_);
    return bytes.ToInt();
}

bool ZevraField::ToProperties(const ByteArray& data, int* position, ZevraPropertyList& properties) const
{
    // Refuses a null position, a position outside the data, or fewer than bytes_ bytes left, and
    // leaves the position unchanged when it does.
    if (!position || *position < 0 || *position >= data.Length() || data.Length() - *position < bytes_) return false;
    if (subfields_.empty()) {
        unsigned int value = 0;
        // Reads big-endian, so bytes 0x12 0x34 give 0x1234.
        for (int i = 0; i < bytes_; ++i) value = (value << 8) | static_cast<unsigned int>(data[*position + i]);
        properties.Value(name_, static_cast<int>(value));
    } else {
        const auto byte = static_cast<unsigned int>(data[*position]);
        int shift = 0;
        for (const auto& subfield : subfields_) {
            properties.Value(subfield->FullName(), static_cast<int>((byte >> shift) & Mask(subfield->Bits())));
            shift += subfield->Bits();
        }
    }
    *position += bytes_;
    return true;
}

void ZevraField::ToProperties(int value, ZevraPropertyList& properties, const std::string& name) const
{
    // Subfield keys here are built as key + "." + subfield name, so a given name renames the
    // subfield properties as well.
    const std::string key = name.empty() ? name_ : name;
    if (subfields_.empty()) {
        properties.Value(key, value);
        return;
    }
    const auto bits = static_cast<unsigned int>(value);
    int shift = 0;
    for (const auto& subfield : subfields_) {
        properties.Value(key + "." + subfield->Name(), static_cast<int>((bits >> shift) & Mask(subfield->Bits())));
        shift += subfield->Bits();
    }
}

}
