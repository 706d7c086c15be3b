#include <gtest/gtest.h>

#include <sstream>

#include "common/Exception.h"
#include "common/xml/Xml.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(XmlDocumentTest, LoadReadsTheRootElementAndKeepsThePath)
{
    TestEnvironment::WriteText("Settings.xml", "<?xml version=\"1.0\"?>\n<Settings Version=\"2\"><Rules /></Settings>\n");
    Xml::XmlDocument document;
    document.Load("Settings.xml");
    EXPECT_FALSE(document.Empty());
    EXPECT_EQ("Settings", document.Name());
    EXPECT_EQ("2", document.GetAttribute("Version"));
    EXPECT_EQ("Settings.xml", document.Path());

    document.LoadXml("<Other />");
    EXPECT_EQ("Other", document.Name());
    EXPECT_EQ("", document.Path());
}

TEST(XmlDocumentTest, LoadErrors)
{
    Xml::XmlDocument document;
    EXPECT_THROW(document.Load(""), ArgumentNullException);

    try {
        document.Load("missing.xml");
        FAIL() << "no exception";
    }
    catch (const FileNotFoundException& e) {
        EXPECT_EQ("Unable to find file 'missing.xml'.", e.Message());
    }

    TestEnvironment::WriteText("broken.xml", "<Settings><Rules></Settings>");
    try {
        document.Load("broken.xml");
        FAIL() << "no exception";
    }
    catch (const XmlException& e) {
        EXPECT_EQ("An XML error has occurred.", e.Message());
    }
}

// A broken file says where: the line of the fault and the parser's reason.
TEST(XmlDocumentTest, FailedParseTellsLineAndReason)
{
    struct Case {
        const char* text;
        int line;
    } cases[] = {
        {"<Settings>\n  <Zevra>\n  </Rules>\n</Settings>\n", 3},
        {"<Settings>\n<Item Name=a/>\n</Settings>", 2},
        {"<Settings", 1},
        {"<?xml version=\"1.0\"?>\n<Settings>\n\n<Item Name=\"a\" Name=\"b\"/>", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestEnvironment::WriteText("broken.xml", c.text);
        Xml::XmlDocument fromFile, fromText;
        EXPECT_THROW(fromFile.Load("broken.xml"), XmlException);
        EXPECT_THROW(fromText.LoadXml(c.text), XmlException);
        EXPECT_EQ(c.line, fromFile.ErrorLine());
        EXPECT_EQ(c.line, fromText.ErrorLine());
        EXPECT_FALSE(fromFile.ErrorReason().empty());
        // A later good load forgets the fault.
        fromText.LoadXml("<Settings/>");
        EXPECT_EQ(0, fromText.ErrorLine());
        EXPECT_EQ("", fromText.ErrorReason());
    }
}

TEST(XmlDocumentTest, FailedLoadLeavesAnEmptyDocumentNotAStaleRoot)
{
    TestEnvironment::WriteText("good.xml", "<Settings>text</Settings>");
    Xml::XmlDocument document;
    document.Load("good.xml");
    EXPECT_THROW(document.LoadXml("<Settings>"), XmlException);
    EXPECT_TRUE(document.Empty());
    EXPECT_EQ("", document.Path());
    EXPECT_THROW(document.Value(), XmlException);
    EXPECT_EQ(0, document.SelectNodes("/Settings").Length());
}

TEST(XmlDocumentTest, ParsesWithTheLibraryDefaults)
{
    Xml::XmlDocument document;
    document.LoadXml("<?xml version=\"1.0\"?>\n<!-- note -->\n<?pi x?>\n"
                     "<A Name=\"&lt;&amp;&quot;\">\r\n  <B>&#65;&gt;\r\nz</B>\n  <C><![CDATA[<raw>]]></C>\n  <D>   </D>\n</A>");
    EXPECT_EQ("A", document.Name());
    EXPECT_EQ("<&\"", document.GetAttribute("Name"));
    EXPECT_EQ("A>\nz", document.SelectSingleNode("B").Value());
    EXPECT_EQ("<raw>", document.SelectSingleNode("C").Value());
    // White-space-only text is dropped, so only the three elements are children.
    EXPECT_EQ(3, document.SelectNodes("node()").Length());
    EXPECT_EQ(0, document.SelectNodes("D/text()").Length());
}

TEST(XmlDocumentTest, SaveIndentsByTabsOrNotAtAll)
{
    Xml::XmlDocument document;
    document.LoadXml("<A><B><C x=\"1\" /></B></A>");

    std::ostringstream indented;
    document.Save(indented);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<A>\n\t<B>\n\t\t<C x=\"1\" />\n\t</B>\n</A>\n", indented.str());

    document.PreserveWhitespace(false);
    std::ostringstream flat;
    document.Save(flat);
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<A>\n<B>\n<C x=\"1\" />\n</B>\n</A>\n", flat.str());
}

TEST(XmlDocumentTest, SaveToFileRoundTripsAndReportsFailure)
{
    Xml::XmlDocument document;
    document.LoadXml("<A><B>x &amp; y</B></A>");
    document.Save("copy.xml");

    Xml::XmlDocument copy;
    copy.Load("copy.xml");
    EXPECT_EQ("x & y", copy.SelectSingleNode("/A/B").Value());

    EXPECT_THROW(document.Save("no-such-dir/copy.xml"), XmlException);
}

}
