#pragma once
// How REST replies write values, and how REST parameter values are read.
#include <string>

namespace Javascript {

// Bare for "true", "false", "0x" with one to eight hexadecimal digits, and non-empty
// texts of digits and '-' only; every other value quoted (see FormatString).
std::string FormatValue(const std::string& value);

// In double quotes, escaped as a JSON string (see Escape).
std::string FormatString(const std::string& text);

// The text as the inside of a JSON string: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 written as \u00XX.
std::string Escape(const std::string& text);

// Exactly "true" or "false", else FormatException.
bool ParseBool(const std::string& text);

// "0x" (any case) with one to eight hexadecimal digits, or a non-empty text of digits
// and '-' read as a leading decimal integer; else FormatException.
int ParseNumber(const std::string& text);
bool TryParseNumber(const std::string& text, int& value);

}  // namespace Javascript
