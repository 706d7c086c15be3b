#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include <boost/filesystem.hpp>

#include "common/Exception.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace {
// Answers by the request's path: /ok, /fail (not a REST command), /throw, /std.
class FakeRest : public RecordingService, public IHttpRequestProcessor {
public:
    using RecordingService::RecordingService;
    bool OnAuthorize(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return true;
    }
    bool OnRequest(const std::string& method, const std::string& uri, const std::string&, const Credentials&,
                   std::string& contentType, std::ostream& output) override
    {
        output << "partial";
        if (uri == "/throw") throw KeyNotFoundException("device");
        if (uri == "/std") throw std::runtime_error("boom");
        if (uri == "/fail") return false;
        output.seekp(0);
        output << "{\"ok\":1}";
        contentType = "application/json";
        return true;
    }
};

class ServiceLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<ServiceHost>(std::vector<ServiceFactory>{
            Make<FakeRest>("Rest", journal_), Make<PersistingService>("Zevra", journal_, &zevra_)});
        host_->CreateServices();
        zevra_->items = {"x"};
    }

    struct Answer {
        bool result;
        std::string contentType;
        std::string body;
    };

    // Posts from another thread, as the HTTP thread does, and turns the loop until answered.
    Answer Post(const std::string& method, const std::string& uri)
    {
        auto answer = std::async(std::launch::async, [&] {
            std::string contentType;
            std::ostringstream body;
            const bool result = host_->Inbox().PostRequest(method, uri, "", Credentials(), contentType, body);
            return Answer{result, contentType, body.str()};
        });
        while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            host_->ServeRequests();
            host_->WaitForWork();
        }
        return answer.get();
    }

    TestEnvironment::FreshDirectory directory_;
    std::vector<std::string> journal_;
    std::shared_ptr<PersistingService> zevra_;
    std::unique_ptr<ServiceHost> host_;
};

TEST_F(ServiceLoopTest, OnlyASuccessfulPostSavesTheSettings)
{
    struct Case {
        const char* method;
        const char* uri;
        bool result;
        bool saved;
    } cases[] = {
        {"GET", "/ok", true, false},
        {"POST", "/fail", false, false},
        {"post", "/ok", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.uri);
        boost::filesystem::remove("Settings.xml");
        const Answer answer = Post(c.method, c.uri);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(boost::filesystem::exists("Settings.xml"), c.saved);
        if (c.result) {
            EXPECT_EQ(answer.body, "{\"ok\":1}");
            EXPECT_EQ(answer.contentType, "application/json");
        }
    }
}

TEST_F(ServiceLoopTest, AFailingRequestIsAnsweredWithAnErrorAndTheLoopGoesOn)
{
    Answer answer = Post("POST", "/throw");
    EXPECT_TRUE(answer.result);
    EXPECT_EQ(answer.body, "{\"error\":\"Key 'device' not found.\"}");
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_FALSE(boost::filesystem::exists("Settings.xml"));

    answer = Post("GET", "/std");
    EXPECT_EQ(answer.body, "{\"error\":\"General error.\"}");

    EXPECT_EQ(Post("GET", "/ok").body, "{\"ok\":1}");
}

TEST_F(ServiceLoopTest, PostedTasksRunOnTheLoopInOrderEvenAfterOneFails)
{
    std::vector<int> ran;
    host_->PostTask([&] { ran.push_back(1); });
    host_->PostTask([&] { throw Exception("task failed"); });
    std::thread other([&] { host_->PostTask([&] { ran.push_back(3); }); });
    other.join();
    EXPECT_TRUE(ran.empty());
    host_->ServeRequests();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST_F(ServiceLoopTest, ClosingReleasesAWaitingRequest)
{
    auto answer = std::async(std::launch::async, [&] {
        std::string contentType;
        std::ostringstream body;
        return host_->Inbox().PostRequest("GET", "/ok", "", Credentials(), contentType, body);
    });
    host_->Close();
    EXPECT_FALSE(answer.get());
    std::string contentType;
    std::ostringstream body;
    EXPECT_FALSE(host_->Inbox().PostRequest("GET", "/ok", "", Credentials(), contentType, body));
}
}
