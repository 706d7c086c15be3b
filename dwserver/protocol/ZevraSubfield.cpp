/*
 * Holds one subfield's name, its dotted full name and its width, rejecting empty names and widths
 * outside 1 to 8 bits.
 */
#include "dwserver/protocol/ZevraSubfield.h"

#include "common/Exception.h"

namespace Zevra {

ZevraSubfield::ZevraSubfield(const std::string& fieldName, const std::string& name, int bits)
    : name_(name), fullName_(fieldName + "." + name), bits_(bits)
{
    if (fieldName.empty()) throw ArgumentNullException("fieldName");
    if (name.empty()) throw ArgumentNullException("name");
    if (bits < 1 || bits > 8) throw ArgumentOutOfRangeException("bits");
}

}
