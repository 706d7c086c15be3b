/*
 * Tests AuthService, with RestService carrying the auth command. It covers which user, password
 * and role combinations pass, for clear-text passwords from the settings and for the hashes a save
 * writes. It also covers how passing credentials are remembered, so the slow password check is
 * skipped until they expire or the accounts change. Further tests cover the built-in administrator
 * used when the settings name none, and changing accounts with POST /auth. CountingAuthService
 * counts VerifyPassword calls so a remembered answer can be told from a fresh check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "common/Clock.h"
#include "common/xml/Xml.h"
#include "dwserver/http/AuthService.h"
#include "dwserver/http/PasswordHash.h"
#include "dwserver/http/RestService.h"
#include "tests/support/TestEnvironment.h"
#include "tests/http/HttpTestSupport.h"

namespace {
// The Guest account's role is written "guest" in lower case, so the table's "Guest" rows also show
// that role names are matched regardless of case.
const std::string AdminGuestSettings =
    "<Settings><Accounts>"
    "<Account User=\"Admin\" Password=\"pw1\" Role=\"Admin\" />"
    "<Account User=\"Guest\" Password=\"gpw\" Role=\"guest\" />"
    "</Accounts></Settings>";

// The real accounts, counting their slow password checks.
class CountingAuthService : public AuthService {
public:
    using AuthService::AuthService;
    std::atomic<int> checks{0};

protected:
    // Counts every slow check, then hands it to the real check, so answers are unchanged.
    bool VerifyPassword(const std::string& stored, const std::string& password) override
    {
        ++checks;
        return AuthService::VerifyPassword(stored, password);
    }
};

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
            // The writer is closed inside the inner block before the file is read back.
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

    // Round trip through the file, so later checks run against the hashed passwords the save
    // wrote.
    void ReloadSaved()
    {
        SaveText();
        Xml::XmlDocument document;
        document.Load("Settings.xml");
        auth->Load(document);
    }

    // Calls the auth command directly, with empty request credentials; only the cpassword in the
    // body grants the change.
    std::string PostAuth(const std::string& body)
    {
        std::string output;
        std::string type;
        EXPECT_TRUE(rest->OnRequest("POST", "/auth", body, Credentials(), type, output));
        return output;
    }

    ParameterMap parameters;
    FakeHost host;
    std::shared_ptr<RestService> rest = std::make_shared<RestService>(host);
    std::shared_ptr<CountingAuthService> auth = std::make_shared<CountingAuthService>(host);
};

struct AuthorizeRow {
    const char* user;
    const char* password;
    const char* role;
    bool allowed;
};

// The user name matches in any case, the password only exactly (a trailing space fails). An empty
// role accepts either account, a Guest login never passes for Admin, an Admin login not for Guest,
// and an unknown role or empty credentials never pass.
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
    // Each table runs twice, so answers remembered from the first pass must match the fresh ones.
    ExpectTable(*auth, AdminGuestTable, "clear text from the file");
    ExpectTable(*auth, AdminGuestTable, "clear text, remembered");
    ReloadSaved();
    ExpectTable(*auth, AdminGuestTable, "hashed by the save");
    ExpectTable(*auth, AdminGuestTable, "hashed, remembered");
}

TEST_F(AuthServiceTest, RepeatedGoodCredentialsAreCheckedOnce)
{
    LoadXml(AdminGuestSettings);
    ReloadSaved();
    struct Row {
        const char* user;
        const char* password;
        std::vector<const char*> roles;  // asked for in turn
        int checks;                      // slow checks for all of them
    };
    // For example, the Admin row asks five times and costs one check; the aDMIN row costs one more
    // because the remembered entry is kept under the exact spelling.
    const std::vector<Row> rows = {
        {"Admin", "pw1", {"", "", "", "Admin", "admin"}, 1},
        // The administrator's check fails first, then the guest's passes.
        {"Guest", "gpw", {"", "Guest", "", "Guest"}, 2},
        {"Guest", "gpw", {"Guest", "Guest"}, 0},  // still remembered from the row before
        {"aDMIN", "pw1", {"Admin", "Admin"}, 1},  // another spelling is other credentials
    };
    for (const Row& row : rows) {
        const int before = auth->checks;
        for (const char* role : row.roles) EXPECT_TRUE(auth->Authorize(row.user, row.password, role)) << row.user;
        EXPECT_EQ(row.checks, auth->checks - before) << row.user;
    }
    // Remembered as guest, they are still no administrator's.
    EXPECT_FALSE(auth->Authorize("Guest", "gpw", "Admin"));
}

TEST_F(AuthServiceTest, RefusedCredentialsAreNeverRemembered)
{
    LoadXml(AdminGuestSettings);
    ReloadSaved();
    EXPECT_TRUE(auth->Authorize("Admin", "pw1", ""));
    const std::vector<std::pair<const char*, const char*>> wrong = {
        {"Admin", "PW1"}, {"Admin", "pw1 "}, {"Admin", "pw"}, {"Guest", "pw1"}, {"Admin:pw1", ""}, {"Adminpw1", ""}};
    for (const auto& credentials : wrong) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int before = auth->checks;
            EXPECT_FALSE(auth->Authorize(credentials.first, credentials.second, ""))
                << credentials.first << "/" << credentials.second;
            // A refusal costs its checks every time: nothing of it was kept as good.
            if (*credentials.second) {
                // Two checks each time: the password is tried against both accounts and fails
                // both. Rows with an empty password are not counted, since no check runs for them.
                EXPECT_EQ(2, auth->checks - before) << credentials.first;
            }
        }
    }
}

TEST_F(AuthServiceTest, RequestsWithoutCredentialsCostNoCheck)
{
    LoadXml(AdminGuestSettings);
    ReloadSaved();
    // An empty password is refused before any slow check, whatever the role.
    for (const char* role : {"", "Admin", "Guest", ""}) EXPECT_FALSE(auth->Authorize("", "", role)) << role;
    EXPECT_FALSE(auth->Authorize("Admin", "", ""));
    EXPECT_EQ(0, auth->checks);
}

TEST_F(AuthServiceTest, ChangedAccountsForgetRememberedCredentials)
{
    LoadXml(AdminGuestSettings);
    ASSERT_TRUE(auth->Authorize("Admin", "pw1", ""));
    ASSERT_TRUE(auth->Authorize("Guest", "gpw", ""));

    // Any change through the auth command drops every remembered login: the guest below is checked
    // afresh.
    PostAuth("{\"cpassword\": \"pw1\", \"password\": \"fresh\"}");
    EXPECT_FALSE(auth->Authorize("Admin", "pw1", ""));
    const int before = auth->checks;
    EXPECT_TRUE(auth->Authorize("Guest", "gpw", ""));
    EXPECT_LT(before, auth->checks);  // checked afresh, though only the other account changed

    PostAuth("{\"cpassword\": \"fresh\", \"user\": \"Boss\"}");
    EXPECT_FALSE(auth->Authorize("Admin", "fresh", ""));
    EXPECT_TRUE(auth->Authorize("Boss", "fresh", ""));

    // Loading replaces all accounts: the guest disappears and Boss takes the new password.
    LoadXml("<Settings><Accounts><Account User=\"Boss\" Password=\"other\" Role=\"Admin\" /></Accounts></Settings>");
    EXPECT_FALSE(auth->Authorize("Boss", "fresh", ""));
    EXPECT_FALSE(auth->Authorize("Guest", "gpw", ""));
    EXPECT_TRUE(auth->Authorize("Boss", "other", "Admin"));
}

TEST_F(AuthServiceTest, RememberedCredentialsExpire)
{
    // The test clock is installed for the test and the previous one restored at the end. Steps: a
    // check at 0 minutes, still remembered at 4, checked again at 6, still remembered at 7. So an
    // entry lasts more than 4 and less than 6 minutes after its check.
    auto clock = std::make_shared<ManualClock>(boost::posix_time::time_from_string("2024-03-01 12:00:00"));
    const auto previous = Clock::Install(clock);
    LoadXml(AdminGuestSettings);
    struct Step {
        int minutesLater;
        int checks;  // slow checks so far
    };
    for (const Step& step : std::vector<Step>{{0, 1}, {4, 1}, {2, 2}, {1, 2}}) {
        clock->Advance(boost::posix_time::minutes(step.minutesLater));
        EXPECT_TRUE(auth->Authorize("Admin", "pw1", "Admin"));
        EXPECT_EQ(step.checks, auth->checks) << step.minutesLater;
    }
    Clock::Install(previous);
}

// A save writes a salted pbkdf2-sha256 hash in place of each clear password. The Guest account
// follows the Admin account on the next, indented line, and a second save gives the same text.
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

// With no administrator in the settings, a built-in admin is added and logged. It needs the
// built-in password, is saved only as a hash, and no Guest account is written.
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

// The AdminPassword parameter replaces the built-in password when the settings name no
// administrator.
TEST_F(AuthServiceTest, BuiltInPasswordComesFromTheHostParameter)
{
    parameters["AdminPassword"] = "other";
    auth->Initialize(parameters);
    LoadXml("<Settings><Accounts><Account User=\"g\" Password=\"g\" Role=\"Guest\" /></Accounts></Settings>");
    EXPECT_TRUE(auth->Authorize("admin", "other", "Admin"));
    EXPECT_FALSE(auth->Authorize("admin", "#qwzkta7391", "Admin"));
}

// An administrator with an empty password lets every request pass, for any user and role, and this
// still holds after a save and load.
TEST_F(AuthServiceTest, EmptyAdministratorPasswordOpensEverything)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"\" Role=\"Admin\" /></Accounts></Settings>");
    EXPECT_TRUE(auth->Authorize("", "", "Admin"));
    EXPECT_TRUE(auth->Authorize("x", "y", "Other"));
    // Still empty after a save and a load.
    ReloadSaved();
    EXPECT_TRUE(auth->Authorize("", "", "Admin"));
}

// A guest account with an empty user name never lets anyone in, even with its password.
TEST_F(AuthServiceTest, GuestWithoutUserNameNeverAuthorises)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"p\" Role=\"Admin\" />"
            "<Account User=\"\" Password=\"g\" Role=\"Guest\" /></Accounts></Settings>");
    EXPECT_FALSE(auth->Authorize("", "g", ""));
    EXPECT_FALSE(auth->Authorize("", "g", "Guest"));
}

// For each role, the last account loaded wins (ADMIN and Admin are one role, so b replaces a). An
// account with an unknown role never passes.
TEST_F(AuthServiceTest, LoadTakesTheLastAccountOfEachRole)
{
    LoadXml("<Settings><Accounts><Account User=\"a\" Password=\"1\" Role=\"ADMIN\" />"
            "<Account User=\"b\" Password=\"2\" Role=\"Admin\" /><Account User=\"c\" Password=\"3\" Role=\"Owner\" />"
            "</Accounts></Settings>");
    EXPECT_FALSE(auth->Authorize("a", "1", ""));
    EXPECT_TRUE(auth->Authorize("b", "2", ""));
    EXPECT_FALSE(auth->Authorize("c", "3", ""));
}

// With no accounts, the save writes no Accounts element at all.
TEST_F(AuthServiceTest, NoAccountsWritesNoElement)
{
    auth->ResetAccounts();
    const std::string saved = SaveText();
    EXPECT_EQ(std::string::npos, saved.find("Accounts")) << saved;
}

// The change needs cpassword to match the administrator's password exactly; a wrong one changes
// nothing and is logged. role picks the account to replace and defaults to the administrator's,
// and fields left out keep their old values. None of the passwords may appear in the saved file or
// the log.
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

// Each bad body gets the error text in the reply JSON, and the accounts stay as loaded.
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

// After Close the auth route is gone, so OnRequest reports it as unhandled.
TEST_F(AuthServiceTest, CloseWithdrawsTheAuthCommand)
{
    auth->Close();
    std::string output;
    std::string type;
    EXPECT_FALSE(rest->OnRequest("POST", "/auth", "{}", Credentials(), type, output));
}

// Create(password, 1000) gives "pbkdf2-sha256$1000$" followed by a salt and hash, with a new salt
// each time. A stored value without that prefix is compared as clear text. Hashes with a missing
// part, a bad or zero count, a cut-off end or a huge count never verify.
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
