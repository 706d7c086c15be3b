#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/xml/Xml.h"

namespace {

class XmlNodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        document.LoadXml(
            "<Config Version=\"5\">"
            "<Field Name=\"Cmd1\" Bytes=\"1\" />"
            "<Behavior Name=\"Dimmer\"><Field Name=\"Level\" Bytes=\"1\" /></Behavior>"
            "<Field Name=\"Cmd2\" Bytes=\"1\" />"
            "<Note>first<Sub />second</Note>"
            "<Script><![CDATA[a < b]]></Script>"
            "<Empty />"
            "</Config>");
    }

    Xml::XmlDocument document;
};

TEST_F(XmlNodeTest, GetAttributeOfAMissingAttributeIsEmpty)
{
    Xml::XmlNode field = document.SelectSingleNode("Field");
    EXPECT_EQ("Cmd1", field.GetAttribute("Name"));
    EXPECT_EQ("", field.GetAttribute("Missing"));
}

TEST_F(XmlNodeTest, SelectNodesReturnsMatchesInDocumentOrder)
{
    const struct {
        const char* xpath;
        std::vector<std::string> names;
    } cases[] = {
        {"/Config/Field", {"Cmd1", "Cmd2"}},
        {"Field", {"Cmd1", "Cmd2"}},
        {"//Field", {"Cmd1", "Level", "Cmd2"}},
        // A union is still reported in document order.
        {"Field[2] | Behavior/Field | Field[1]", {"Cmd1", "Level", "Cmd2"}},
        {"Field[@Name='Cmd2']", {"Cmd2"}},
        {"Nothing", {}},
    };
    for (const auto& c : cases) {
        Xml::XmlNodeList nodes = document.SelectNodes(c.xpath);
        ASSERT_EQ(static_cast<int>(c.names.size()), nodes.Length()) << c.xpath;
        for (int i = 0; i < nodes.Length(); ++i) EXPECT_EQ(c.names[i], nodes[i].GetAttribute("Name")) << c.xpath;
    }
}

TEST_F(XmlNodeTest, SelectionIsRelativeToTheNode)
{
    Xml::XmlNode behavior = document.SelectSingleNode("Behavior");
    EXPECT_EQ("Level", behavior.SelectSingleNode("Field").GetAttribute("Name"));
    EXPECT_EQ(2, behavior.SelectNodes("/Config/Field").Length());
    EXPECT_EQ("Dimmer", behavior.SelectSingleNode("Field/..").GetAttribute("Name"));
}

TEST_F(XmlNodeTest, NoMatchGivesAnEmptyNode)
{
    Xml::XmlNode node = document.SelectSingleNode("Missing");
    EXPECT_TRUE(node.Empty());
    EXPECT_EQ("", node.Name());
    EXPECT_EQ("", node.GetAttribute("Name"));
    EXPECT_THROW(node.Value(), XmlException);
    EXPECT_THROW(node.Value("x"), XmlException);
    EXPECT_TRUE(node.SelectSingleNode("Field").Empty());
}

TEST_F(XmlNodeTest, AttributesAndTextNodesCanBeSelected)
{
    Xml::XmlNode version = document.SelectSingleNode("@Version");
    EXPECT_EQ("Version", version.Name());
    EXPECT_EQ("5", version.Value());
    EXPECT_EQ("Version=\"5\"", version.OuterXml());

    Xml::XmlNodeList texts = document.SelectNodes("Note/text()");
    ASSERT_EQ(2, texts.Length());
    EXPECT_EQ("second", texts[1].Value());
}

TEST_F(XmlNodeTest, ValueReadsTheFirstTextOfAnElement)
{
    EXPECT_EQ("first", document.SelectSingleNode("Note").Value());
    EXPECT_EQ("a < b", document.SelectSingleNode("Script").Value());
    EXPECT_EQ("", document.SelectSingleNode("Empty").Value());
}

TEST_F(XmlNodeTest, ValueSetsTextAttributesAndCreatesMissingText)
{
    Xml::XmlNode note = document.SelectSingleNode("Note");
    note.Value("changed");
    EXPECT_EQ("changed", document.SelectSingleNode("Note").Value());
    EXPECT_EQ("second", document.SelectNodes("Note/text()")[1].Value());

    Xml::XmlNode empty = document.SelectSingleNode("Empty");
    empty.Value("new");
    EXPECT_EQ("new", document.SelectSingleNode("Empty").Value());

    Xml::XmlNode name = document.SelectSingleNode("Field/@Name");
    name.Value("Renamed");
    EXPECT_EQ("Renamed", document.SelectSingleNode("Field").GetAttribute("Name"));
}

TEST_F(XmlNodeTest, MalformedXPathRaisesXmlException)
{
    EXPECT_THROW(document.SelectNodes("Field[@Name="), XmlException);
    EXPECT_THROW(document.SelectSingleNode("///"), XmlException);
}

TEST_F(XmlNodeTest, OuterXmlIndentsWithTabs)
{
    EXPECT_EQ("<Behavior Name=\"Dimmer\">\n\t<Field Name=\"Level\" Bytes=\"1\" />\n</Behavior>\n",
              document.SelectSingleNode("Behavior").OuterXml());
}

TEST_F(XmlNodeTest, AssignmentStaysWithinOneDocument)
{
    Xml::XmlNode node = document.SelectSingleNode("Field");
    node = document.SelectSingleNode("Behavior");
    EXPECT_EQ("Behavior", node.Name());

    Xml::XmlDocument other;
    other.LoadXml("<Other />");
    try {
        node = other;
        FAIL() << "no exception";
    }
    catch (const ArgumentException& e) {
        EXPECT_EQ("Cannot assign a node from a different XML document.", e.Message());
    }
    EXPECT_EQ("Behavior", node.Name());
}

TEST_F(XmlNodeTest, NodeListIndexOutsideTheListRaises)
{
    Xml::XmlNodeList fields = document.SelectNodes("Field");
    for (int index : {-1, 2, 100}) {
        try {
            fields[index];
            FAIL() << index;
        }
        catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ("Argument 'index' was out of the range of valid values.", e.Message());
        }
    }
    EXPECT_EQ("Cmd2", fields[1].GetAttribute("Name"));
}

}
