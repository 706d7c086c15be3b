/*
 * Writes REST reply values as JSON tokens and reads REST parameters as booleans and numbers. Texts
 * that already look like true, false or a number go out bare and everything else as an escaped
 * string, and parsing accepts the same literal shapes.
 */
#include "dwserver/http/Javascript.h"

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "common/json/json_writer.h"

namespace Javascript {

namespace {
bool IsHexLiteral(const std::string& text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
           Utilities::IsValidHexString(text.substr(2), 8);
}

bool IsDecimalLiteral(const std::string& text)
{
    // Only the characters are checked, not their order: "12", "-5" and "1-2" all pass.
    return !text.empty() && text.find_first_not_of("0123456789-") == std::string::npos;
}
}

std::string FormatValue(const std::string& value)
{
    // Example: "42" and "0x1F" stay bare, while "yes" is written with quotes as "\"yes\"".
    if (value == "true" || value == "false" || IsHexLiteral(value) || IsDecimalLiteral(value)) return value;
    return FormatString(value);
}

std::string FormatString(const std::string& text) { return "\"" + Escape(text) + "\""; }

// Anything short of full JSON escaping lets a name or a hostile parameter break the
// reply (a trailing backslash swallows the closing quote) or add members to it.
std::string Escape(const std::string& text) { return json_escape(text); }

bool ParseBool(const std::string& text)
{
    if (text == "true") return true;
    if (text == "false") return false;
    throw FormatException((boost::format("Value '%s' is not a valid JavaScript boolean value.") % text).str());
}

bool TryParseNumber(const std::string& text, int& value)
{
    // The "0x" is stripped before the hex parse, and a text that passes the hex test never reaches
    // the decimal path.
    if (IsHexLiteral(text)) return Utilities::TryParseHex(text.substr(2), value);
    return IsDecimalLiteral(text) && Utilities::TryParseDecimal(text, value);
}

int ParseNumber(const std::string& text)
{
    int value;
    if (!TryParseNumber(text, value))
        throw FormatException((boost::format("Value '%s' is not a valid JavaScript number.") % text).str());
    return value;
}

}  // namespace Javascript
