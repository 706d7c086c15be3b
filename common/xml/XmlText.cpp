#include "common/xml/XmlText.h"

#include <boost/algorithm/string/replace.hpp>

namespace Xml {

std::string escape(const std::string& text)
{
    // One pass: every attribute of every save is escaped.
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': result.append("&amp;"); break;
        case '"': result.append("&quot;"); break;
        case '<': result.append("&lt;"); break;
        case '>': result.append("&gt;"); break;
        default: result.push_back(c);
        }
    }
    return result;
}

std::string unescape(const std::string& text)
{
    std::string result = text;
    boost::replace_all(result, "&quot;", "\"");
    boost::replace_all(result, "&lt;", "<");
    boost::replace_all(result, "&gt;", ">");
    boost::replace_all(result, "&amp;", "&");
    return result;
}

namespace {
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'; }
}

bool validate(const std::string& name)
{
    // An optional '_', then a letter that does not begin "xml", then letters, digits,
    // '_', '.' and '-'. Checked by hand: every element and attribute of every save
    // comes through here, and a regular expression cost a third of a save.
    const std::size_t start = !name.empty() && name[0] == '_' ? 1 : 0;
    if (start >= name.size() || !IsLetter(name[start]) || name.compare(start, 3, "xml") == 0) return false;
    for (std::size_t i = start; i < name.size(); ++i)
        if (!IsNameChar(name[i])) return false;
    return true;
}

}
