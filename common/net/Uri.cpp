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

    // An IPv6 literal keeps its brackets in the host: its colons are no port separator.
    size_t hostEnd = 0;
    if (authority_[0] == '[') {
        hostEnd = authority_.find(']');
        if (hostEnd == std::string::npos || hostEnd == 1) throw UriFormatException("Invalid URI, the hostname could not be parsed.");
        ++hostEnd;
        if (hostEnd < authority_.size() && authority_[hostEnd] != ':')
            throw UriFormatException("Invalid URI, the hostname could not be parsed.");
    }
    const size_t colon = authority_.find(':', hostEnd);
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

namespace {
// Folds "." and ".." segments out of a path the way a reference is resolved.
std::string RemoveDotSegments(const std::string& path)
{
    std::string input = path;
    std::string output;
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) input.erase(0, 3);
        else if (input.compare(0, 2, "./") == 0) input.erase(0, 2);
        else if (input.compare(0, 3, "/./") == 0) input.erase(0, 2);
        else if (input == "/.") input = "/";
        else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const size_t slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") input.clear();
        else {
            const size_t next = input.find('/', 1);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}
}

std::string Uri::SchemeOf(const std::string& reference)
{
    const size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    const std::string scheme = reference.substr(0, colon);
    const bool letterFirst = (scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z');
    if (!letterFirst || scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
                            std::string::npos)
        return std::string();
    return scheme;
}

std::string Uri::Resolve(const std::string& reference) const
{
    if (!SchemeOf(reference).empty()) return reference;
    if (reference.compare(0, 2, "//") == 0) return scheme_ + ":" + reference;
    const std::string prefix = root_.substr(0, root_.size() - 1);  // without the path's "/"
    if (reference.empty()) return prefix + path_ + query_;
    if (reference[0] == '?') return prefix + path_ + reference;
    if (reference[0] == '#') return prefix + path_ + query_ + reference;
    const size_t tailAt = reference.find_first_of("?#");
    const std::string path = reference.substr(0, tailAt);
    const std::string tail = tailAt == std::string::npos ? std::string() : reference.substr(tailAt);
    if (path[0] == '/') return prefix + RemoveDotSegments(path) + tail;
    const std::string directory = path_.substr(0, path_.rfind('/') + 1);
    return prefix + RemoveDotSegments(directory + path) + tail;
}

bool Uri::IsAbsolute(const std::string& text)
{
    return text.find("://") != std::string::npos;
}

}
