#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "common/xml/XmlText.h"

namespace {

TEST(XmlTextTest, EscapeAndUnescapeAreInverse)
{
    const struct {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a & b", "a &amp; b"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"<tag>", "&lt;tag&gt;"},
        // Text that already looks like an entity must survive both ways.
        {"&lt;", "&amp;lt;"},
        {"&amp;quot;", "&amp;amp;quot;"},
        {"it's", "it's"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.escaped, Xml::escape(c.plain)) << c.plain;
        EXPECT_EQ(c.plain, Xml::unescape(c.escaped)) << c.escaped;
    }
}

TEST(XmlTextTest, ValidateAcceptsOnlyWriterNames)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"Settings", true}, {"_data", true},    {"a.b-c_d", true}, {"XmlData", true}, {"x", true},
        {"Device2", true},  {"", false},        {"1abc", false},   {"xmlData", false}, {"xml", false},
        {"_", false},       {"__a", false},     {"-a", false},     {".a", false},     {"a b", false},
        {"a:b", false},     {"a\n", false},     {"<a>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.valid, Xml::validate(c.name)) << "'" << c.name << "'";
}

TEST(XmlTextTest, ValidateAgreesWithTheNamePatternOnEveryShortName)
{
    // The rule as a regular expression, tried on every name of up to four characters
    // drawn from the characters that decide it.
    const boost::regex pattern(R"(^_?(?!(xml|[_\d\W]))([\w.-]+)$)", boost::regex::perl);
    const std::string alphabet = "_xmlXa1.- :\xE9\n";
    std::vector<std::string> names{""};
    for (std::size_t from = 0, length = 1; length <= 4; ++length) {
        const std::size_t to = names.size();
        for (std::size_t i = from; i < to; ++i)
            for (char c : alphabet) names.push_back(names[i] + c);
        from = to;
    }
    for (const std::string& name : names)
        ASSERT_EQ(boost::regex_match(name, pattern), Xml::validate(name)) << "'" << name << "'";
}

}
