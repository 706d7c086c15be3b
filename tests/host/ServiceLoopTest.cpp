#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <sstream>

#include <boost/filesystem.hpp>

#include "common/Exception.h"
#include "common/fiber/BlockingCall.h"
#include "common/fiber/FiberScheduler.h"
#include "dwserver/host/IHttpRequestProcessor.h"
#include "common/json/json.h"
#include "dwserver/host/ServiceHost.h"
#include "tests/host/FakeServices.h"
#include "tests/support/TestEnvironment.h"

namespace {
// Answers by the request's path: /ok, /fail (not a REST command), /throw, /std; /wait
// and /line wait (on their fiber) until the test opens the gate, /line holding the
// modem line meanwhile.
class FakeRest : public RecordingService, public IHttpRequestProcessor {
public:
    using RecordingService::RecordingService;
    bool OnAuthorize(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return true;
    }
    bool OnRequest(const std::string& method, const std::string& uri, const std::string&, const Credentials&,
                   std::string& contentType, std::string& body) override
    {
        body = "partial";
        if (uri == "/throw") throw KeyNotFoundException("device");
        if (uri == "/std") throw std::runtime_error("boom");
        if (uri == "/fail") return false;
        if (uri.rfind("/line", 0) == 0) FiberScheduler::AcquireLine();
        if (uri.rfind("/wait", 0) == 0 || uri.rfind("/line", 0) == 0) {
            order.push_back(uri + " started");
            FiberScheduler::WaitUntil([this] { return gateOpen; });
            order.push_back(uri + " ended");
        }
        if (uri == "/list") body = "[1]    ";
        else body = "{\"ok\":1}";
        contentType = "application/json";
        return true;
    }
    bool gateOpen = false;
    std::vector<std::string> order;
};

class ServiceLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_ = std::make_unique<ServiceHost>(std::vector<ServiceFactory>{
            Make<FakeRest>("Rest", journal_, &rest_),
            Make<PersistingService>("Zevra", journal_, &zevra_)});
        host_->CreateServices();
        zevra_->items = {"x"};
    }

    struct Answer {
        bool done = false;
        bool result = false;
        std::string contentType;
        std::string body;
    };

    // Posts as the HTTP thread does; the answer fills in when the loop gives it.
    std::shared_ptr<Answer> Send(const std::string& method, const std::string& uri)
    {
        auto answer = std::make_shared<Answer>();
        host_->PostRequest(RestCall{method, uri, "", Credentials()}, [answer](RestAnswer reply) {
            answer->done = true;
            answer->result = reply.handled;
            answer->contentType = reply.contentType;
            answer->body = reply.body;
        });
        return answer;
    }

    // Runs the loop's events until the answer is there; every call posts one event.
    Answer Post(const std::string& method, const std::string& uri)
    {
        auto answer = Send(method, uri);
        for (int turns = 0; !answer->done && turns < 100; ++turns) host_->RunOnce();
        return *answer;
    }

    // Lets the loop take one more turn, as serial data or a time-out would.
    void Turn()
    {
        host_->PostTask([] {});
        host_->RunOnce();
    }

    TestEnvironment::FreshDirectory directory_;
    std::vector<std::string> journal_;
    std::shared_ptr<FakeRest> rest_;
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
        EXPECT_TRUE(answer.done);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(boost::filesystem::exists("Settings.xml"), c.saved);
        if (c.result) {
            EXPECT_EQ(answer.body, "{\"ok\":1}");
            EXPECT_EQ(answer.contentType, "application/json");
        }
    }
}

// A POST whose change cannot be saved says so in its reply, which stays JSON; the
// change stays in memory and reaches the file at the next save that succeeds.
TEST_F(ServiceLoopTest, AFailedSaveAfterAPostIsReportedInTheReply)
{
    host_->Parameters()["SettingsPath"] = "no/such/dir/Settings.xml";
    struct Case {
        const char* uri;
        const char* kept;  // the member holding what the request answered
    } cases[] = {{"/ok", "ok"}, {"/list", "reply"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        zevra_->items.push_back(c.uri);
        const Answer answer = Post("POST", c.uri);
        EXPECT_TRUE(answer.result);
        EXPECT_EQ(answer.contentType, "application/json");
        json_node_ptr reply;
        ASSERT_NO_THROW(reply = json_load(answer.body)) << answer.body;
        ASSERT_TRUE(reply->is_object()) << answer.body;
        const json_object_node& members = reply->as_object();
        ASSERT_TRUE(members.is_defined("error")) << answer.body;
        EXPECT_EQ(0u, members.get_string("error").find("Settings could not be saved. ")) << answer.body;
        EXPECT_NE(std::string::npos, members.get_string("error").find("Settings.tmp")) << answer.body;
        EXPECT_TRUE(members.is_defined(c.kept)) << answer.body;
    }

    host_->Parameters()["SettingsPath"] = "Settings.xml";
    const Answer saved = Post("POST", "/ok");
    EXPECT_EQ(saved.body, "{\"ok\":1}");
    const std::string text = TestEnvironment::ReadText("Settings.xml");
    EXPECT_NE(std::string::npos, text.find("/list"));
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
    for (int i = 0; i < 3; ++i) host_->RunOnce();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST_F(ServiceLoopTest, AWaitingRequestHoldsNeitherOtherRequestsNorTasks)
{
    auto waiting = Send("POST", "/wait");
    host_->RunOnce();
    EXPECT_FALSE(waiting->done);

    EXPECT_EQ(Post("GET", "/ok").body, "{\"ok\":1}");
    bool taskRan = false;
    host_->PostTask([&] { taskRan = true; });
    host_->RunOnce();
    EXPECT_TRUE(taskRan);
    EXPECT_FALSE(waiting->done);

    rest_->gateOpen = true;
    Turn();
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->body, "{\"ok\":1}");
    // Its settings save came after its own end, not before.
    EXPECT_TRUE(boost::filesystem::exists("Settings.xml"));
}

TEST_F(ServiceLoopTest, RequestsTakeTheLineOneAfterAnotherInTheOrderTheyCame)
{
    auto first = Send("GET", "/line1");
    auto second = Send("GET", "/line2");
    auto reader = Send("GET", "/wait3");
    for (int i = 0; i < 3; ++i) host_->RunOnce();
    // The second waits for the line; a request without the line does not.
    EXPECT_EQ(rest_->order, (std::vector<std::string>{"/line1 started", "/wait3 started"}));

    rest_->gateOpen = true;
    Turn();
    EXPECT_TRUE(first->done && second->done && reader->done);
    EXPECT_EQ(rest_->order, (std::vector<std::string>{"/line1 started", "/wait3 started", "/line1 ended",
                                                      "/line2 started", "/line2 ended", "/wait3 ended"}));
}

TEST_F(ServiceLoopTest, ClosingAnswersAWaitingRequestAndDeclinesNewOnes)
{
    auto waiting = Send("GET", "/wait");
    host_->RunOnce();
    ASSERT_FALSE(waiting->done);
    host_->Close();
    ASSERT_TRUE(waiting->done);
    EXPECT_TRUE(waiting->result);
    EXPECT_NE(std::string::npos, waiting->body.find("\"error\""));

    auto late = Send("GET", "/ok");
    EXPECT_TRUE(late->done);
    EXPECT_FALSE(late->result);
}

TEST_F(ServiceLoopTest, TheLoopTurnsOnlyForEventsAndTheTimeItAskedFor)
{
    std::atomic<int> turns{0};
    // Set by a task on the loop: one wake-up then, as a command's time-out asks for
    // one until it has passed.
    ServiceHost::TimePoint due = ServiceHost::TimePoint::max();
    std::thread loop([&] {
        host_->RunLoop([&] {
            ++turns;
            return std::chrono::steady_clock::now() < due ? due : ServiceHost::TimePoint::max();
        });
    });
    // Idle: no polling.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int idle = turns;
    EXPECT_LE(idle, 1);

    // A task from another thread is one event.
    std::atomic<bool> ran{false};
    host_->PostTask([&] {
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        ran = true;
    });
    for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
    // The time asked for wakes it once more, and then it sleeps again.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int afterTimer = turns;
    EXPECT_GE(afterTimer, idle + 2);
    EXPECT_LE(afterTimer, idle + 4);

    host_->ExitCode(0);
    loop.join();
}

TEST_F(ServiceLoopTest, AWakeUpAskedForAgainAndAgainCostsNoTurns)
{
    // A turn that computes its time-out afresh each time (a second from now) must not
    // make the loop re-arm its timer, wake from the cancellation, and spin.
    std::atomic<int> turns{0};
    std::thread loop([&] {
        host_->RunLoop([&] {
            ++turns;
            return std::chrono::steady_clock::now() + std::chrono::seconds(1);
        });
    });
    host_->PostTask([] {});  // one event to set it going
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(turns, 4);
    host_->ExitCode(0);
    loop.join();
}

TEST_F(ServiceLoopTest, AnExitCodeEndsTheLoopFromAnyThread)
{
    std::thread other([&] { host_->ExitCode(3); });
    host_->RunLoop();
    other.join();
    EXPECT_EQ(3, host_->ExitCode());
}

// A mail or a download blocks its thread for long: on a fiber it runs elsewhere, and
// the loop serves others meanwhile; what it throws reaches the caller.
TEST_F(ServiceLoopTest, BlockingWorkOnAFiberLeavesTheLoopFree)
{
    const BlockingCall offLoop([this](std::function<void()> job) { host_->PostTask(std::move(job)); });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> order;
    host_->PostTask([&] {
        offLoop.Run([released] { released.wait(); });
        order.push_back("blocking ended");
        try {
            offLoop.Run([] { throw Exception("mailer failed"); });
        } catch (const Exception& e) {
            order.push_back(e.Message());
        }
    });
    host_->RunOnce();
    host_->PostTask([&] { order.push_back("other task"); });
    host_->RunOnce();
    EXPECT_EQ(std::vector<std::string>{"other task"}, order);

    release.set_value();
    for (int turns = 0; order.size() < 3 && turns < 100; ++turns) host_->RunOnce();
    EXPECT_EQ((std::vector<std::string>{"other task", "blocking ended", "mailer failed"}), order);
}

TEST_F(ServiceLoopTest, BlockingWorkOffAnyFiberRunsInPlace)
{
    const BlockingCall offLoop([](std::function<void()>) { FAIL() << "nothing to wake"; });
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    offLoop.Run([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(caller, ranOn);
}
}
