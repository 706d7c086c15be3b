#include "common/xml/XmlText.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>

namespace Xml {

std::string escape(const std::string& text)
{
    std::string result = text;
    boost::replace_all(result, "&", "&amp;");
    boost::replace_all(result, "\"", "&quot;");
    boost::replace_all(result, "<", "&lt;");
    boost::replace_all(result, ">", "&gt;");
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

bool validate(const std::string& name)
{
    // Built once; matching on a const regex keeps no state, so threads may share it.
    static const boost::regex pattern(R"(^_?(?!(xml|[_\d\W]))([\w.-]+)$)", boost::regex::perl);
    return boost::regex_match(name, pattern);
}

}
