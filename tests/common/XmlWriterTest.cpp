#include <gtest/gtest.h>

#include <functional>

#include "common/Exception.h"
#include "common/xml/Xml.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Writes one element under a "Settings" root and reads the file back.
std::string RoundTrip(const std::function<void(Xml::XmlWriter&)>& write)
{
    {
        Xml::XmlWriter writer("out.xml");
        writer.WriteStartDocument();
        writer.WriteStartElement("Settings");
        write(writer);
        writer.WriteEndElement();
        writer.WriteEndDocument();
        writer.Close();
    }
    return TestEnvironment::ReadText("out.xml");
}

TEST(XmlWriterTest, WritesTheFixedLayout)
{
    const std::string text = RoundTrip([](Xml::XmlWriter& writer) {
        writer.WriteStartElement("Service");
        writer.WriteAttribute("Key", "Rest");
        writer.WriteEndElement();
        writer.WriteStartElement("Rules");
        writer.WriteCData("[]");
        writer.WriteEndElement();
        writer.WriteStartElement("Zevra");
        writer.WriteStartElement("Devices");
        writer.WriteAttribute("Count", "2");
        writer.WriteStartElement("Device");
        writer.WriteEndElement();
        writer.WriteEndElement();
        writer.WriteEndElement();
    });
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Settings>\n"
              "  <Service Key=\"Rest\" />\n"
              "  <Rules><![CDATA[[]]]>  </Rules>\n"
              "  <Zevra>\n"
              "    <Devices Count=\"2\">\n"
              "      <Device />\n"
              "    </Devices>\n"
              "  </Zevra>\n"
              "</Settings>\n"
              "\n",
              text);
}

TEST(XmlWriterTest, MisuseRaisesXmlException)
{
    const struct {
        const char* name;
        std::function<void(Xml::XmlWriter&)> misuse;
    } cases[] = {
        {"attribute after CDATA", [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteCData("x"); w.WriteAttribute("b", "1"); }},
        {"attribute after a child element",
         [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteStartElement("B"); w.WriteEndElement(); w.WriteAttribute("b", "1"); }},
        {"attribute outside an element", [](Xml::XmlWriter& w) { w.WriteAttribute("b", "1"); }},
        {"invalid attribute name", [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteAttribute("1b", "1"); }},
        {"element 1abc", [](Xml::XmlWriter& w) { w.WriteStartElement("1abc"); }},
        {"element xmlData", [](Xml::XmlWriter& w) { w.WriteStartElement("xmlData"); }},
        {"second text", [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteCData("x"); w.WriteContent("y"); }},
        {"text outside an element", [](Xml::XmlWriter& w) { w.WriteCData("x"); }},
        {"end without element", [](Xml::XmlWriter& w) { w.WriteEndElement(); }},
        {"start document inside element", [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteStartDocument(); }},
        {"end document with open element", [](Xml::XmlWriter& w) { w.WriteStartElement("A"); w.WriteEndDocument(); }},
    };
    for (const auto& c : cases) {
        Xml::XmlWriter writer("misuse.xml");
        EXPECT_THROW(c.misuse(writer), XmlException) << c.name;
    }
}

TEST(XmlWriterTest, UnderscoreNameIsAccepted)
{
    const std::string text = RoundTrip([](Xml::XmlWriter& writer) {
        writer.WriteStartElement("_data");
        writer.WriteAttribute("_key", "v");
        writer.WriteEndElement();
    });
    EXPECT_NE(std::string::npos, text.find("  <_data _key=\"v\" />\n"));
}

TEST(XmlWriterTest, AttributeValuesAreEscapedAndReadBackUnchanged)
{
    const std::string value = "say \"a & b\" < c > d";
    const std::string text = RoundTrip([&](Xml::XmlWriter& writer) {
        writer.WriteStartElement("Account");
        writer.WriteAttribute("Name", value);
        writer.WriteEndElement();
    });
    EXPECT_NE(std::string::npos, text.find("Name=\"say &quot;a &amp; b&quot; &lt; c &gt; d\""));

    Xml::XmlDocument document;
    document.LoadXml(text);
    EXPECT_EQ(value, document.SelectSingleNode("Account").GetAttribute("Name"));
}

TEST(XmlWriterTest, TextReadsBackUnchanged)
{
    const struct {
        bool cdata;
        const char* text;
        const char* read;  // the parser turns "\r\n" into "\n"
    } cases[] = {
        {true, "\r\n[{\"id\":1}]", "\n[{\"id\":1}]"},
        {true, "a]]>b", "a]]>b"},
        {true, "]]>", "]]>"},
        {true, "]]>]]>x]]", "]]>]]>x]]"},
        {true, "]]]>>", "]]]>>"},
        {false, "a & b < c", "a & b < c"},
        {false, " padded ", " padded "},
    };
    for (const auto& c : cases) {
        // Nested, so the end tag is indented.
        const std::string text = RoundTrip([&](Xml::XmlWriter& writer) {
            writer.WriteStartElement("Zevra");
            writer.WriteStartElement("Rules");
            c.cdata ? writer.WriteCData(c.text) : writer.WriteContent(c.text);
            writer.WriteEndElement();
            writer.WriteEndElement();
        });
        Xml::XmlDocument document;
        document.LoadXml(text);
        EXPECT_EQ(c.read, document.SelectSingleNode("/Settings/Zevra/Rules").Value()) << c.text;
    }
}

TEST(XmlWriterTest, TextAfterChildElementsIsKept)
{
    const std::string text = RoundTrip([](Xml::XmlWriter& writer) {
        writer.WriteStartElement("Group");
        writer.WriteStartElement("Member");
        writer.WriteEndElement();
        writer.WriteCData("tail");
        writer.WriteEndElement();
    });
    Xml::XmlDocument document;
    document.LoadXml(text);
    EXPECT_EQ("tail", document.SelectSingleNode("Group").Value());
    EXPECT_EQ(1, document.SelectNodes("Group/Member").Length());
}

TEST(XmlWriterTest, WhitespaceIsWrittenUnchangedAndNothingElse)
{
    const std::string text = RoundTrip([](Xml::XmlWriter& writer) {
        writer.WriteStartElement("A");
        writer.WriteEndElement();
        writer.WriteWhitespace(" \r\n");
    });
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n  <A />\n \r\n</Settings>\n\n", text);

    Xml::XmlWriter writer("ws.xml");
    for (const char* bad : {"\t", "x", " a "}) EXPECT_THROW(writer.WriteWhitespace(bad), ArgumentException) << bad;
}

TEST(XmlWriterTest, SuccessfulCloseIsGood)
{
    Xml::XmlWriter writer("good.xml");
    writer.WriteStartDocument();
    writer.WriteStartElement("Settings");
    writer.WriteEndElement();
    writer.WriteEndDocument();
    EXPECT_TRUE(writer.Good());
    writer.Close();
    EXPECT_TRUE(writer.Good());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings />\n\n", TestEnvironment::ReadText("good.xml"));
}

TEST(XmlWriterTest, WriteFailuresAreReportedByClose)
{
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"file cannot be created", "no-such-dir/Settings.tmp"},
        {"device is full", "/dev/full"},
    };
    for (const auto& c : cases) {
        Xml::XmlWriter writer(c.path);
        writer.WriteStartDocument();
        writer.WriteStartElement("Settings");
        writer.WriteCData(std::string(100000, 'x'));
        writer.WriteEndElement();
        writer.WriteEndDocument();
        try {
            writer.Close();
            FAIL() << c.name;
        }
        catch (const XmlException& e) {
            EXPECT_EQ(0u, e.Message().find(std::string("An XML error has occurred in file '") + c.path + "'. ")) << e.Message();
        }
        EXPECT_FALSE(writer.Good()) << c.name;
    }
}

TEST(XmlWriterTest, WritingAfterCloseRaises)
{
    Xml::XmlWriter writer("closed.xml");
    writer.WriteStartDocument();
    writer.Close();
    EXPECT_THROW(writer.WriteStartElement("Settings"), XmlException);
}

}
