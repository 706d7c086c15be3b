/*
 * Tests Manifest parsing from text and from a file. It covers the four attributes, the URLs
 * derived from Url, the order in which missing attributes are reported, and the messages for
 * unreadable or absent documents.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "tests/support/TestEnvironment.h"
#include "updater/Manifest.h"

namespace {
TEST(ManifestTest, ReadsAttributesAndDerivesUrls)
{
    const std::pair<const char*, const char*> bases[] = {
        {"http://updates.invalid/hub", "http://updates.invalid/hub/"},
        {"http://updates.invalid/hub/", "http://updates.invalid/hub/"},
    };
    for (const auto& base : bases) {
        SCOPED_TRACE(base.first);
        const Manifest manifest = Manifest::LoadXml(std::string("<Manifest Name=\"server\" Version=\"1.2.3.4\" "
                                                                "PackageHash=\"abc\" Url=\"") +
                                                    base.first + "\" />");
        EXPECT_EQ("server", manifest.Name());
        EXPECT_EQ("1.2.3.4", manifest.Version());
        EXPECT_EQ("abc", manifest.PackageHash());
        EXPECT_EQ(base.first, manifest.Url());
        EXPECT_EQ(std::string(base.second) + "server/manifest.xml", manifest.ManifestUrl());
        EXPECT_EQ(std::string(base.second) + "server/1.2.3.4/package.tgz", manifest.PackageUrl());
    }
}

TEST(ManifestTest, MissingAttributesAreReportedInOrder)
{
    // Attributes are checked in the order Name, Version, PackageHash, Url, and only the first
    // missing one is named. An empty value counts as missing. Every case expects the file name
    // 'manifest.xml' even though LoadXml reads text.
    const std::pair<const char*, const char*> cases[] = {
        {"<Manifest />", "Name"},
        {"<Manifest Version='1' PackageHash='h' Url='http://u' />", "Name"},
        {"<Manifest Name='' Version='1' PackageHash='h' Url='http://u' />", "Name"},
        {"<Manifest Name='n' />", "Version"},
        {"<Manifest Name='n' Version='1' Url='http://u' />", "PackageHash"},
        {"<Manifest Name='n' Version='1' PackageHash='h' />", "Url"},
        // Attributes of another root element do not count.
        {"<Other Name='n' Version='1' PackageHash='h' Url='http://u' />", "Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        try {
            Manifest::LoadXml(c.first);
            ADD_FAILURE() << "loaded";
        } catch (const XmlException& e) {
            EXPECT_EQ(std::string("An XML error has occurred in file 'manifest.xml'. Missing attribute: '") + c.second +
                          "'.",
                      e.Message());
        }
    }
}

TEST(ManifestTest, UnreadableDocuments)
{
    // Text that does not parse as XML, including empty and truncated input, gets a generic message
    // without a file name.
    for (const char* text : {"", "not xml", "<Manifest Name='n'", "<html><body>502</body></html"}) {
        SCOPED_TRACE(text);
        try {
            Manifest::LoadXml(text);
            ADD_FAILURE() << "loaded";
        } catch (const XmlException& e) {
            EXPECT_EQ("An XML error has occurred.", e.Message());
        }
    }
    try {
        // A missing file raises FileNotFoundException carrying the given path, not XmlException.
        Manifest::Load("server/manifest.xml");
        ADD_FAILURE() << "loaded";
    } catch (const FileNotFoundException& e) {
        EXPECT_EQ("Unable to find file 'server/manifest.xml'.", e.Message());
    }
}

TEST(ManifestTest, LoadsFromFile)
{
    TestEnvironment::WriteText("manifest.xml",
                               "<?xml version=\"1.0\"?>\n<Manifest Name=\"config\" Version=\"2.0\" PackageHash=\"H\" "
                               "Url=\"http://u/\" />\n");
    const Manifest manifest = Manifest::Load("manifest.xml");
    EXPECT_EQ("config", manifest.Name());
    EXPECT_EQ("http://u/config/2.0/package.tgz", manifest.PackageUrl());
}
}
