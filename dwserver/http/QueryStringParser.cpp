/*
 * Turns a request target into an unescaped path and a map of unescaped query parameters, splitting
 * at the first '?', then at each '&' and at each piece's first '='.
 */
#include "dwserver/http/QueryStringParser.h"

#include <algorithm>
#include <vector>

#include "common/Exception.h"
#include "common/Utilities.h"

namespace Net {

void QueryStringParser::Parse(const std::string& uri, std::string& path, ParameterMap& parameters)
{
    const std::size_t question = uri.find('?');
    path = Unescape(uri.substr(0, question));
    if (question == std::string::npos) return;

    std::vector<std::string> pieces;
    Utilities::Split(uri.substr(question + 1), '&', pieces);
    for (const std::string& piece : pieces) {
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) throw FormatException();
        // Only the first '=' splits, so "a=b=c" gives a the value "b=c"; a repeated name
        // overwrites the earlier value.
        parameters[Unescape(piece.substr(0, equals))] = Unescape(piece.substr(equals + 1));
    }
}

std::string QueryStringParser::Unescape(const std::string& text)
{
    if (text.find_first_of("+%") == std::string::npos) return text;
    std::string result = text;
    std::replace(result.begin(), result.end(), '+', ' ');
    // The search resumes after the byte just written, so a decoded '%' is not decoded again:
    // "%2541" becomes "%41".
    for (std::size_t i = result.find('%'); i != std::string::npos; i = result.find('%', i + 1)) {
        if (i + 1 == result.size()) throw FormatException();
        const std::string digits = result.substr(i + 1, 2);
        result.replace(i, 1 + digits.size(), 1, static_cast<char>(Utilities::ParseByte(digits)));
    }
    return result;
}

}  // namespace Net
