#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "dwserver/http/IAuthService.h"
#include "dwserver/http/RestService.h"
#include "tests/http/HttpTestSupport.h"

namespace {
// A command target that records its calls and answers as told.
class TestCommands : public INotifyRestCommand {
public:
    enum Behaviour { DefaultReply, OwnReply, ThrowsException, ThrowsStandard, ThrowsOther };

    bool OnRestCommand(const std::string& command, ParameterMap& parameters, Method method,
                       std::ostream& output) override
    {
        ++calls;
        lastCommand = command;
        lastParameters = parameters;
        lastMethod = method;
        if (behaviour != DefaultReply) output << "{\"partial\":";
        switch (behaviour) {
        case OwnReply: output << "1}"; return true;
        case ThrowsException: throw InvalidOperationException("Device is busy.");
        case ThrowsStandard: throw std::runtime_error("lost");
        case ThrowsOther: throw 42;
        default: return false;
        }
    }

    Behaviour behaviour = DefaultReply;
    int calls = 0;
    std::string lastCommand;
    ParameterMap lastParameters;
    Method lastMethod = Get;
};

// Accounts with one administrator "root"/"pw"; records the roles asked for.
class FakeAuth : public IService, public IAuthService {
public:
    void Close() override {}
    const char* DependsOn() override { return ""; }
    void Initialize(ParameterMap&) override {}
    const char* Key() override { return "Auth"; }
    void Loaded(ParameterMap&) override {}
    bool Authorize(const std::string& user, const std::string& password, const std::string& role) override
    {
        roles.push_back(role);
        if (user == "root" && password == "pw") return true;
        return user == "guest" && password == "g" && role.empty();
    }
    std::vector<std::string> roles;
};

class RestServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        auth = std::make_shared<FakeAuth>();
        host.Add(rest);
        host.Add(auth);
        ParameterMap parameters;
        rest->Initialize(parameters);
    }

    // The reply text of one request; result and content type in the members.
    std::string Request(const std::string& method, const std::string& uri, const std::string& content = "",
                        const Credentials& credentials = Credentials())
    {
        std::string output;
        contentType = "stale";
        result = rest->OnRequest(method, uri, content, credentials, contentType, output);
        return output;
    }

    FakeHost host;
    std::shared_ptr<RestService> rest = std::make_shared<RestService>(host);
    std::shared_ptr<FakeAuth> auth;
    TestCommands commands;
    std::string contentType;
    bool result = false;
};
}

TEST_F(RestServiceTest, MissingRequiredParameterAnswersByteForByte)
{
    rest->AddCommand(&commands, "zevra/command", "device command", INotifyRestCommand::Get, false);
    EXPECT_EQ("{ \"command\": \"zevra/command\", \"device\": \"1A2B3C\", \"error\": \"The following required "
              "parameters were not specified: 'command'\" }\n",
              Request("GET", "/zevra/command?device=1A2B3C"));
    EXPECT_TRUE(result);
    EXPECT_EQ("application/json", contentType);
    EXPECT_EQ(0, commands.calls);
}

TEST_F(RestServiceTest, AllMissingParametersAreListed)
{
    rest->AddCommand(&commands, "t", "b a c=1", INotifyRestCommand::Get, false);
    EXPECT_EQ("{ \"c\": 1, \"command\": \"t\", \"error\": \"The following required parameters were not specified: "
              "'a, b'\" }\n",
              Request("GET", "/t"));
}

TEST_F(RestServiceTest, DefaultReplyFormatsEveryValue)
{
    ParameterMap parameters = {{"b", "-5"},        {"A", "12"},       {"c", "2015-06-01"}, {"d", "0x1F"},
                               {"e", "0x"},        {"f", "true"},     {"g", "True"},       {"h", "say \"hi\""},
                               {"i", "a\\b\nc"},   {"j", ""}};
    std::ostringstream output;
    RestService::WriteJsonResponse(parameters, output);
    EXPECT_EQ("{ \"A\": 12, \"b\": -5, \"c\": 2015-06-01, \"d\": 0x1F, \"e\": \"0x\", \"f\": true, \"g\": \"True\", "
              "\"h\": \"say \\\"hi\\\"\", \"i\": \"a\\\\b\\nc\", \"j\": \"\" }\n",
              output.str());

    std::ostringstream empty;
    RestService::WriteJsonResponse(ParameterMap(), empty);
    EXPECT_EQ("{  }\n", empty.str());
}

TEST_F(RestServiceTest, TemplateCompletesAndChecksParameters)
{
    rest->AddCommand(&commands, "t/cmd", "device sync=false note='' eq=a=b", INotifyRestCommand::Get, false);
    struct Row {
        const char* uri;
        ParameterMap handed;  // what the handler receives
    };
    const std::vector<Row> rows = {
        {"/t/cmd?device=1", {{"device", "1"}, {"sync", "false"}, {"eq", "a=b"}}},
        {"/t/cmd?device=1&sync=&note=", {{"device", "1"}, {"sync", "false"}, {"note", ""}, {"eq", "a=b"}}},
        {"/t/cmd?DEVICE=1&Sync=true", {{"DEVICE", "1"}, {"Sync", "true"}, {"eq", "a=b"}}},
        {"/t/cmd?device=1&device=2", {{"device", "2"}, {"sync", "false"}, {"eq", "a=b"}}},
    };
    for (const Row& row : rows) {
        Request("GET", row.uri);
        // Map equality compares keys exactly: the client's spelling is kept.
        EXPECT_EQ(row.handed, commands.lastParameters) << row.uri;
    }
    EXPECT_EQ(4, commands.calls);
}

TEST_F(RestServiceTest, UnnamedParametersWarnUnlessTheTemplateAcceptsAny)
{
    rest->AddCommand(&commands, "strict", "a", INotifyRestCommand::Get, false);
    rest->AddCommand(&commands, "open", "a *", INotifyRestCommand::Get, false);
    LogCapture log;
    EXPECT_EQ("{ \"a\": 1, \"command\": \"strict\", \"warning\": \"Ignored parameters: 'x, Y'\", \"x\": 2, \"Y\": 3 }\n",
              Request("GET", "/strict?a=1&x=2&Y=3"));
    EXPECT_EQ(1u, commands.lastParameters.count("y"));  // still handed on
    EXPECT_NE(std::string::npos, log.Text().find("WARNING: Ignored parameters: x, Y"));
    EXPECT_EQ("{ \"a\": 1, \"command\": \"open\", \"x\": 2 }\n", Request("GET", "/open?a=1&x=2"));
}

TEST_F(RestServiceTest, BodyIsHandedOnAsContentButNeverEchoed)
{
    rest->AddCommand(&commands, "post", "", INotifyRestCommand::Post, false);
    EXPECT_EQ("{ \"command\": \"post\" }\n", Request("POST", "/post?content=q", "{\"a\":1}"));
    EXPECT_EQ("{\"a\":1}", commands.lastParameters["content"]);
    EXPECT_EQ(INotifyRestCommand::Post, commands.lastMethod);
}

TEST_F(RestServiceTest, CommandNameMatchesInAnyCaseAndIsEchoedAsSpelled)
{
    rest->AddCommand(&commands, "zevra/list", "", INotifyRestCommand::Get, false);
    EXPECT_EQ("{ \"command\": \"ZEVRA/List\" }\n", Request("GET", "/ZEVRA/List"));
    EXPECT_EQ("ZEVRA/List", commands.lastCommand);
    // The request's own "command" gives way to the command name.
    EXPECT_EQ("{ \"command\": \"zevra/list\", \"warning\": \"Ignored parameters: 'command'\" }\n",
              Request("get", "/zevra/list?command=mine"));
}

TEST_F(RestServiceTest, OnlyRegisteredCommandsOfTheMethodAreTaken)
{
    rest->AddCommand(&commands, "g", "", INotifyRestCommand::Get, false);
    rest->AddCommand(&commands, "p", "", INotifyRestCommand::Post, false);
    for (const auto& row : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/p"}, {"POST", "/g"}, {"GET", "/nothing"}, {"PUT", "/g"}, {"GET", "/g.html"}}) {
        EXPECT_EQ("", Request(row.first, row.second)) << row.first << " " << row.second;
        EXPECT_FALSE(result) << row.first << " " << row.second;
        EXPECT_EQ("", contentType) << row.first << " " << row.second;
    }
    EXPECT_EQ(0, commands.calls);
}

TEST_F(RestServiceTest, HandlerFailuresBecomeErrorEntries)
{
    rest->AddCommand(&commands, "t", "", INotifyRestCommand::Get, false);
    const std::vector<std::pair<TestCommands::Behaviour, std::string>> rows = {
        {TestCommands::ThrowsException, "Device is busy."},
        {TestCommands::ThrowsStandard, "General error."},
        {TestCommands::ThrowsOther, "General error."},
    };
    for (const auto& row : rows) {
        commands.behaviour = row.first;
        LogCapture log;
        // What the handler wrote before failing is dropped.
        EXPECT_EQ("{ \"command\": \"t\", \"error\": \"" + row.second + "\" }\n", Request("GET", "/t"));
        EXPECT_TRUE(result);
        EXPECT_NE(std::string::npos, log.Text().find("ERROR: " + row.second));
    }
    commands.behaviour = TestCommands::OwnReply;
    EXPECT_EQ("{\"partial\":1}", Request("GET", "/t?x=1"));
}

TEST_F(RestServiceTest, MalformedQueryOfACommandIsAnsweredNotThrown)
{
    rest->AddCommand(&commands, "zevra/list", "", INotifyRestCommand::Get, false);
    EXPECT_EQ("{ \"command\": \"zevra/list\", \"error\": \"Value is invalid.\" }\n", Request("GET", "/zevra/list?x"));
    EXPECT_TRUE(result);
    EXPECT_EQ("{ \"command\": \"zevra/list\", \"error\": \"Value 'zz' is not a valid hexidecimal byte number.\" }\n",
              Request("GET", "/zevra/list?a=%zz"));
    EXPECT_EQ("", Request("GET", "/other?x"));
    EXPECT_FALSE(result);
    EXPECT_EQ(0, commands.calls);
}

TEST_F(RestServiceTest, RegistrationRefusesNullTargetAndEmptyName)
{
    try {
        rest->AddCommand(nullptr, "x", "", INotifyRestCommand::Get, false);
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'notify' cannot be null.", e.Message());
    }
    try {
        rest->AddCommand(&commands, "", "", INotifyRestCommand::Get, false);
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'command' cannot be null.", e.Message());
    }
}

TEST_F(RestServiceTest, RegisteringAgainMergesTheTemplate)
{
    TestCommands second;
    rest->AddCommand(&commands, "t", "a=1 * b", INotifyRestCommand::Get, false);
    rest->AddCommand(&second, "T", "a=2 c=3", INotifyRestCommand::Get, false);
    EXPECT_EQ("{ \"a\": 2, \"b\": 0, \"c\": 3, \"command\": \"t\", \"z\": 9 }\n", Request("GET", "/t?b=0&z=9"));
    EXPECT_EQ(0, commands.calls);
    EXPECT_EQ(1, second.calls);
}

TEST_F(RestServiceTest, RemoveCommandsTakesOnlyThatTargetsCommands)
{
    TestCommands other;
    rest->AddCommand(&commands, "a", "", INotifyRestCommand::Get, false);
    rest->AddCommand(&commands, "a", "", INotifyRestCommand::Post, false);
    rest->AddCommand(&other, "b", "", INotifyRestCommand::Get, false);
    rest->RemoveCommands(&commands);
    Request("GET", "/a");
    EXPECT_FALSE(result);
    Request("POST", "/a");
    EXPECT_FALSE(result);
    Request("GET", "/b");
    EXPECT_TRUE(result);
}

TEST_F(RestServiceTest, AdminCommandsNeedAdministratorCredentials)
{
    rest->AddCommand(&commands, "zevra/direct", "", INotifyRestCommand::Post, true);
    LogCapture log;
    for (const Credentials& refused : {Credentials(), Credentials{"guest", "g"}, Credentials{"root", "PW"}}) {
        EXPECT_EQ("{ \"command\": \"zevra/direct\", \"error\": \"Access denied.\" }\n",
                  Request("POST", "/zevra/direct", "body", refused))
            << refused.user;
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(0, commands.calls);
    EXPECT_NE(std::string::npos, log.Text().find("ACCESS DENIED: method=POST path=/zevra/direct user=guest"));
    EXPECT_EQ("Admin", auth->roles.back());

    Request("POST", "/zevra/direct", "body", Credentials{"root", "pw"});
    EXPECT_EQ(1, commands.calls);

    // A later registration without the flag does not lift it.
    rest->AddCommand(&commands, "zevra/direct", "", INotifyRestCommand::Post, false);
    Request("POST", "/zevra/direct");
    EXPECT_EQ(1, commands.calls);
}

TEST_F(RestServiceTest, ProtectedRoutesAskTheAccountsByMethod)
{
    LogCapture log;
    EXPECT_TRUE(rest->OnAuthorize("guest", "g", "GET", "/index.html"));
    EXPECT_EQ("", auth->roles.back());
    EXPECT_FALSE(rest->OnAuthorize("guest", "g", "POST", "/index.html"));
    EXPECT_EQ("Admin", auth->roles.back());
    EXPECT_TRUE(rest->OnAuthorize("root", "pw", "post", "/index.html"));
    EXPECT_FALSE(rest->OnAuthorize("root", "pw", "PUT", "/index.html"));
    EXPECT_TRUE(rest->OnAuthorize("", "", "GET", "/API/account/createaccount"));
    EXPECT_NE(std::string::npos, log.Text().find("ACCESS DENIED: method=PUT path=/index.html user=root"));
}

TEST(RestServiceAlone, WithoutAccountsProtectedRoutesStayClosed)
{
    FakeHost host;
    auto rest = std::make_shared<RestService>(host);
    host.Add(rest);
    ParameterMap parameters{{"PortMapping", "true"}};
    LogCapture log;
    rest->Initialize(parameters);
    EXPECT_NE(std::string::npos, log.Text().find("Performing port mapping..."));
    // The mapping runs on its own thread; Close waits for it.
    rest->Close();
    EXPECT_NE(std::string::npos, log.Text().find("Port mapping failed failed. SsdpPort is not a port number"));
    EXPECT_FALSE(rest->OnAuthorize("admin", "#qwzkta7391", "GET", "/"));
}
