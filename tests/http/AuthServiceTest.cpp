#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/xml/Xml.h"
#include "dwserver/http/AuthService.h"
#include "dwserver/http/PasswordHash.h"
#include "dwserver/http/RestService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/http/HttpTestSupport.h"

namespace {
const std::string AdminGuestSettings =
    "<Settings><Accounts>"
    "<Account User=\"Admin\" Password=\"pw1\" Role=\"Admin\" />"
    "<Account User=\"Guest\" Password=\"gpw\" Role=\"guest\" />"
    "</Accounts></Settings>";

class AuthServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.Add(rest);
        host.Add(auth);
        host.Add(std::make_shared<NullRulesService>());
        rest->Initialize(parameters);
        auth->Initialize(parameters);
    }

    void LoadXml(const std::string& text)
    {
        Xml::XmlDocument document;
        document.LoadXml(text);
        auth->Load(document);
    }

    // The file the settings writer would make of the accounts.
    std::string SaveText()
    {
        {
            Xml::XmlWriter writer("Settings.xml");
            writer.WriteStartDocument();
            writer.WriteStartElement("Settings");
            auth->Save(writer);
            writer.WriteEndElement();
            writer.WriteEndDocument();
            writer.Close();
        }
        return TestEnvironment::ReadText("Settings.xml");
    }

    void ReloadSaved()
    {
        SaveText();
        Xml::XmlDocument document;
        document.Load("Settings.xml");
        auth->Load(document);
    }

    std::string PostAuth(const std::string& body)
    {
        std::ostringstream output;
        std::string type;
        EXPECT_TRUE(rest->OnRequest("POST", "/auth", body, Credentials(), type, output));
        return output.str();
    }

    ParameterMap parameters;
    FakeHost host;
    std::shared_ptr<RestService> rest = std::make_shared<RestService>(host);
    std::shared_ptr<AuthService> auth = std::make_shared<AuthService>(host);
};

struct AuthorizeRow {
    const char* user;
    const char* password;
    const char* role;
    bool allowed;
};

const std::vector<AuthorizeRow> AdminGuestTable = {
    {"Admin", "pw1", "", true},       {"aDMIN", "pw1", "", true},      {"Admin", "PW1", "", false},
    {"Admin", "pw1 ", "", false},     {"Admin", "pw", "", false},      {"Guest", "gpw", "", true},
    {"Admin", "pw1", "Admin", true},  {"Admin", "pw1", "admin", true},  {"Guest", "gpw", "Admin", false},
    {"Guest", "gpw", "Guest", true},  {"Admin", "pw1", "Guest", false}, {"Admin", "pw1", "Other", false},
    {"", "", "", false},              {"Guest", "pw1", "", false},
};

void ExpectTable(AuthService& auth, const std::vector<AuthorizeRow>& table, const char* stage)
{
    for (const AuthorizeRow& row : table)
        EXPECT_EQ(row.allowed, auth.Authorize(row.user, row.password, row.role))
            << stage << ": " << row.user << "/" << row.password << " as '" << row.role << "'";
}
}

TEST_F(AuthServiceTest, AuthorizationTableHoldsForClearAndHashedPasswords)
{
    LoadXml(AdminGuestSettings);
    ExpectTable(*auth, AdminGuestTable, "clear text from the file");
    ReloadSaved();
    ExpectTable(*auth, AdminGuestTable, "hashed by the save");
}

TEST_F(AuthServiceTest, ClearTextIsHashedAtTheNextSave)
{
    LoadXml(AdminGuestSettings);
    const std::string saved = SaveText();
    EXPECT_EQ(std::string::npos, saved.find("\"pw1\"")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("\"gpw\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<Account User=\"Admin\" Password=\"pbkdf2-sha256$")) << saved;
    EXPECT_NE(std::string::npos, saved.find("Role=\"Admin\" />\n    <Account User=\"Guest\"")) << saved;
    // A hash already made is kept, not made again.
    EXPECT_EQ(saved, SaveText());
}

TEST_F(AuthServiceTest, NoAdministratorInTheSettingsMeansTheBuiltInOne)
{
    LogCapture log;
    LoadXml("<Settings />");
    EXPECT_NE(std::string::npos, log.Text().find("AuthService load default admin user to enforce strict admin policy"));
    EXPECT_TRUE(auth->Authorize("admin", "#qwzkta7391", "Admin"));
    EXPECT_FALSE(auth->Authorize("admin", "", "Admin"));
    const std::string saved = SaveText();
    EXPECT_NE(std::string::npos, saved.find("<Account User=\"admin\" Password=\"pbkdf2-sha256$")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("qwzkta")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("Guest")) << saved;
}

TEST_F(AuthServiceTest, WithoutASettingsFileTheBuiltInAdministratorGuards)
{
    EXPECT_FALSE(auth->Authorize("", "", "Admin"));
    EXPECT_FALSE(auth->Authorize("x", "y", ""));
    EXPECT_TRUE(auth->Authorize("admin", "#qwzkta7391", "Admin"));
}

TEST_F(AuthServiceTest, BuiltInPasswordComesFromTheHostParameter)
{
    parameters["AdminPassword"] = "other";
    auth->Initialize(parameters);
    LoadXml("<Settings><Accounts><Account User=\"g\" Password=\"g\" Role=\"Guest\" /></Accounts></Settings>");
    EXPECT_TRUE(auth->Authorize("admin", "other", "Admin"));
    EXPECT_FALSE(auth->Authorize("admin", "#qwzkta7391", "Admin"));
}

TEST_F(AuthServiceTest, EmptyAdministratorPasswordOpensEverything)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"\" Role=\"Admin\" /></Accounts></Settings>");
    EXPECT_TRUE(auth->Authorize("", "", "Admin"));
    EXPECT_TRUE(auth->Authorize("x", "y", "Other"));
    // Still empty after a save and a load.
    ReloadSaved();
    EXPECT_TRUE(auth->Authorize("", "", "Admin"));
}

TEST_F(AuthServiceTest, GuestWithoutUserNameNeverAuthorises)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"p\" Role=\"Admin\" />"
            "<Account User=\"\" Password=\"g\" Role=\"Guest\" /></Accounts></Settings>");
    EXPECT_FALSE(auth->Authorize("", "g", ""));
    EXPECT_FALSE(auth->Authorize("", "g", "Guest"));
}

TEST_F(AuthServiceTest, LoadTakesTheLastAccountOfEachRole)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"1\" Role=\"ADMIN\" />"
            "<Account User=\"b\" Password=\"2\" Role=\"Admin\" /><Account User=\"c\" Password=\"3\" Role=\"Owner\" />"
            "</Accounts></Settings>");
    EXPECT_FALSE(auth->Authorize("a", "1", ""));
    EXPECT_TRUE(auth->Authorize("b", "2", ""));
    EXPECT_FALSE(auth->Authorize("c", "3", ""));
}

TEST_F(AuthServiceTest, NoAccountsWritesNoElement)
{
    auth->ResetAccounts();
    const std::string saved = SaveText();
    EXPECT_EQ(std::string::npos, saved.find("Accounts")) << saved;
}

TEST_F(AuthServiceTest, AuthCommandChangesAccountsOnlyWithTheAdministratorPassword)
{
    LoadXml(AdminGuestSettings);
    LogCapture log;

    // Wrong current password, also in another letter case: nothing changes.
    PostAuth("{\"cpassword\": \"PW1\", \"user\": \"Admin\", \"password\": \"new\"}");
    EXPECT_TRUE(auth->Authorize("Admin", "pw1", "Admin"));
    EXPECT_NE(std::string::npos, log.Text().find("AuthService::(), need to authorize protected route"));

    const std::string reply =
        PostAuth("{\"cpassword\": \"pw1\", \"role\": \"Guest\", \"user\": \"visitor\", \"password\": \"v-pass\"}");
    EXPECT_EQ("{ \"command\": \"auth\" }\n", reply);
    EXPECT_TRUE(auth->Authorize("visitor", "v-pass", "Guest"));
    EXPECT_FALSE(auth->Authorize("Guest", "gpw", "Guest"));

    // The default role is the administrator's; only the members given change.
    PostAuth("{\"cpassword\": \"pw1\", \"password\": \"fresh\"}");
    EXPECT_TRUE(auth->Authorize("Admin", "fresh", "Admin"));
    EXPECT_FALSE(auth->Authorize("Admin", "pw1", "Admin"));

    const std::string saved = SaveText();
    const std::string logged = log.Text();
    for (const std::string secret : {"v-pass", "fresh", "pw1"}) {
        EXPECT_EQ(std::string::npos, saved.find(secret)) << secret;
        EXPECT_EQ(std::string::npos, logged.find(secret)) << secret;
    }
}

TEST_F(AuthServiceTest, AuthCommandReportsBadBodies)
{
    LoadXml(AdminGuestSettings);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "Invalid JSON content."},
        {"[1]", "Invalid JSON content."},
        {"{", "Invalid JSON data."},
        {"{\"cpassword\": 1}", "General error."},
    };
    for (const auto& row : rows)
        EXPECT_EQ("{ \"command\": \"auth\", \"error\": \"" + row.second + "\" }\n", PostAuth(row.first)) << row.first;
    EXPECT_TRUE(auth->Authorize("Admin", "pw1", "Admin"));
}

TEST_F(AuthServiceTest, CloseWithdrawsTheAuthCommand)
{
    auth->Close();
    std::ostringstream output;
    std::string type;
    EXPECT_FALSE(rest->OnRequest("POST", "/auth", "{}", Credentials(), type, output));
}

TEST(PasswordHash, SaltedSlowHashVerifiesExactly)
{
    const std::string first = PasswordHash::Create("s3cret", 1000);
    const std::string second = PasswordHash::Create("s3cret", 1000);
    EXPECT_EQ(0u, first.find("pbkdf2-sha256$1000$"));
    EXPECT_NE(first, second);  // a new salt each time
    EXPECT_TRUE(PasswordHash::Verify(first, "s3cret"));
    EXPECT_FALSE(PasswordHash::Verify(first, "S3cret"));
    EXPECT_FALSE(PasswordHash::Verify(first, ""));
    EXPECT_TRUE(PasswordHash::Verify("clear", "clear"));
    EXPECT_FALSE(PasswordHash::Verify("clear", "clear2"));
    for (const std::string& damaged : std::vector<std::string>{"pbkdf2-sha256$", "pbkdf2-sha256$x$AAAA$AAAA", "pbkdf2-sha256$0$AAAA$AAAA",
                                      first.substr(0, first.size() - 4), "pbkdf2-sha256$99999999$AAAA$AAAA"})
        EXPECT_FALSE(PasswordHash::Verify(damaged, "s3cret")) << damaged;
}
