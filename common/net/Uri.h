#pragma once
// An absolute http(s) URI taken apart the way the HTTP client and its callers need it.
#include <string>

namespace Net {

class Uri {
public:
    // The empty URI: every part empty, port 0.
    Uri() = default;
    // Raises UriFormatException when the text is not an absolute URI with scheme and authority.
    explicit Uri(const std::string& text);

    const std::string& Scheme() const { return scheme_; }
    const std::string& UserInfo() const { return userInfo_; }
    // Host with its optional ":port", as written; an IPv6 literal keeps its brackets.
    const std::string& Authority() const { return authority_; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    // Never empty for a parsed URI: a missing path reads as "/".
    const std::string& Path() const { return path_; }
    // With its leading "?", or empty.
    const std::string& Query() const { return query_; }
    // With its leading "#", or empty.
    const std::string& Fragment() const { return fragment_; }
    std::string PathAndQuery() const { return path_ + query_; }
    // The text as it was given.
    const std::string& ToString() const { return text_; }
    // The text with the "/" of a missing path put in its place.
    const std::string& AbsoluteUri() const { return absoluteUri_; }
    // Scheme, user info and authority followed by "/"; empty for the empty URI.
    const std::string& Root() const { return root_; }
    bool Empty() const { return text_.empty(); }

    // The base with a "/" between it and the relative part; an empty base raises
    // ArgumentNullException for "baseUri".
    static std::string CombineText(const std::string& baseUri, const std::string& relative);
    static Uri Combine(const std::string& baseUri, const std::string& relative);
    static bool IsAbsolute(const std::string& text);
    // The scheme a reference starts with ("ftp" of "ftp://x/"), or empty for a relative one.
    static std::string SchemeOf(const std::string& reference);
    // A reference (a redirect's location) made absolute against this URI, with "." and
    // ".." segments folded; one with a scheme of its own is returned as it is.
    std::string Resolve(const std::string& reference) const;

private:
    std::string text_;
    std::string scheme_;
    std::string userInfo_;
    std::string authority_;
    std::string host_;
    int port_ = 0;
    std::string path_;
    std::string query_;
    std::string fragment_;
    std::string absoluteUri_;
    std::string root_;
};

}
