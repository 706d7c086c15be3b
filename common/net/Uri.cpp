#include "common/net/Uri.h"

#include <boost/regex.hpp>

#include "common/Exception.h"

namespace Net {

namespace {
// User information ends at the first "/", "?" or "#": otherwise "http://host/x@other/"
// would name "other" as the host while the path plainly belongs to "host".
const boost::regex& Pattern()
{
    static const boost::regex pattern(
        "^(?:(?<scheme>[^:/?#]+):)?(?://)(?:(?<userInfo>[^@/?#]*)@)?(?<authority>[^/?#]*)?"
        "(?<path>[^?#]*)(?:(?<query>\\?[^#]*))?(?:(?<fragment>#.*))?$");
    return pattern;
}

int ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UriFormatException("Invalid URI, port is not a valid number.");
    const int port = std::stoi(text);
    if (port > 65535) throw UriFormatException("Invalid URI, port is not a valid number.");
    return port;
}
}

Uri::Uri(const std::string& text) : text_(text)
{
    // The authority goes out as the "host" header: a line break in it would forge headers.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) throw UriFormatException();
    boost::smatch match;
    if (!boost::regex_match(text, match, Pattern())) throw UriFormatException();

    scheme_ = match["scheme"].str();
    userInfo_ = match["userInfo"].str();
    authority_ = match["authority"].str();
    path_ = match["path"].str();
    query_ = match["query"].str();
    fragment_ = match["fragment"].str();
    if (scheme_.empty()) throw UriFormatException("Invalid URI, scheme not specified.");
    if (authority_.empty()) throw UriFormatException("Invalid URI, authority not specified.");

    const size_t colon = authority_.find(':');
    host_ = authority_.substr(0, colon);
    if (colon != std::string::npos) port_ = ParsePort(authority_.substr(colon + 1));
    else port_ = scheme_ == "https" ? 443 : 80;

    if (path_.empty()) path_ = "/";
    root_ = scheme_ + "://" + (match["userInfo"].matched ? userInfo_ + "@" : std::string()) + authority_;
    // Built from the parts so that the "/" of a missing path goes before any query.
    absoluteUri_ = root_ + path_ + query_ + fragment_;
    root_ += "/";
}

std::string Uri::CombineText(const std::string& baseUri, const std::string& relative)
{
    if (baseUri.empty()) throw ArgumentNullException("baseUri");
    std::string combined = baseUri;
    if (combined.back() != '/') combined += '/';
    return combined + relative;
}

Uri Uri::Combine(const std::string& baseUri, const std::string& relative)
{
    return Uri(CombineText(baseUri, relative));
}

bool Uri::IsAbsolute(const std::string& text)
{
    return text.find("://") != std::string::npos;
}

}
