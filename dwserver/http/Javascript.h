#pragma once
// How REST replies write values, and how REST parameter values are read.
#include <string>

namespace Javascript {

// Bare for "true", "false", "0x" with one to eight hexadecimal digits, and non-empty
// texts of digits and '-' only; every other value quoted (see FormatString).
std::string FormatValue(const std::string& value);

// In double quotes, each inner '"' preceded by a backslash.
std::string FormatString(const std::string& text);

// Each '"' preceded by a backslash; nothing else changes.
std::string Escape(const std::string& text);

// Exactly "true" or "false", else FormatException.
bool ParseBool(const std::string& text);

// "0x" (any case) with one to eight hexadecimal digits, or a non-empty text of digits
// and '-' read as a leading decimal integer; else FormatException.
int ParseNumber(const std::string& text);
bool TryParseNumber(const std::string& text, int& value);

}  // namespace Javascript
