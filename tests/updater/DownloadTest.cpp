/*
 * Tests download_file, download_string and url_filename against a loopback server. The HTTP client
 * is initialized before each fixture test and shut down after it.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "common/net/HttpWebRequest.h"
#include "tests/net/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"
#include "updater/Download.h"

namespace {
class DownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
    }
    void TearDown() override { Net::HttpWebRequest::Shutdown(); }

    LoopbackHttpServer server;
    UpdaterSettings settings;
};

TEST_F(DownloadTest, FileGetsExactlyTheBodyReplacingWhatWasThere)
{
    // The explicit length keeps the bytes after the embedded zero byte, so the 10-byte body checks
    // that binary content arrives whole.
    const std::string body("\x1f\x8b\0\0binary", 10);
    server.Route("/p.tgz", CannedReply::Ok(body));
    // The old 100-byte file must be replaced, not just overwritten at the front. An empty body
    // must leave an empty file.
    TestEnvironment::WriteText("p.tgz", std::string(100, 'o'));
    download_file(server.BaseUrl() + "/p.tgz", "p.tgz", settings);
    EXPECT_EQ(body, TestEnvironment::ReadText("p.tgz"));

    server.Route("/empty", CannedReply::Ok(""));
    download_file(server.BaseUrl() + "/empty", "p.tgz", settings);
    EXPECT_EQ("", TestEnvironment::ReadText("p.tgz"));
}

TEST_F(DownloadTest, FileDownloadUsesTheTimeoutSetting)
{
    CannedReply slow = CannedReply::Ok("late");
    slow.delay = std::chrono::milliseconds(5000);
    server.Route("/slow", slow);
    // A setting of 200 against a reply delayed 5000 ms, so the download must fail with a message
    // containing 'timed out'.
    settings.downloadTimeout = 200;
    try {
        download_file(server.BaseUrl() + "/slow", "p.tgz", settings);
        ADD_FAILURE() << "downloaded";
    } catch (const WebException& e) {
        EXPECT_NE(std::string::npos, e.Message().find("timed out")) << e.Message();
    }
}

TEST_F(DownloadTest, StringIsTheBodyOrAnError)
{
    server.Route("/m.xml", CannedReply::Ok("<Manifest />"));
    server.Route("/empty", CannedReply::Ok(""));
    EXPECT_EQ("<Manifest />", download_string(server.BaseUrl() + "/m.xml", settings));
    EXPECT_EQ("", download_string(server.BaseUrl() + "/empty", settings));
    // An unrouted path is an error, while an empty body is a valid empty string.
    EXPECT_THROW(download_string(server.BaseUrl() + "/none", settings), WebException);
}

TEST(UrlFilenameTest, TextAfterTheLastSlash)
{
    // A trailing slash gives an empty name, and text with no slash is returned whole.
    const std::pair<const char*, const char*> cases[] = {
        {"http://u/server/1.0/package.tgz", "package.tgz"},
        {"http://u/server/1.0/pkg.tgz", "pkg.tgz"},
        {"http://u/server/", ""},
        {"package.tgz", "package.tgz"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, url_filename(c.first)) << c.first;
}
}
