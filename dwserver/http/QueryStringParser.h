#pragma once
// Splits a request target into its path and its query parameters.
#include <string>

#include "common/iless.h"

namespace Net {

class QueryStringParser {
public:
    // The path is the unescaped text before the first '?'; the rest is split at '&'
    // into trimmed name=value pieces, later names winning. A piece without '='
    // (an empty one included) or a bad escape raises FormatException.
    static void Parse(const std::string& uri, std::string& path, ParameterMap& parameters);

    // '+' becomes a blank and '%' with one or two hexadecimal digits the byte they
    // give; a '%' at the very end or without hexadecimal digits raises FormatException.
    static std::string Unescape(const std::string& text);
};

}  // namespace Net
