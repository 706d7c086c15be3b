// The "email" rule action: the mailer's argument vector, how its status and the
// password are treated, and the attachment it fetches from a loopback server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "common/CommandRunner.h"
#include "common/Exception.h"
#include "common/Log.h"
#include "common/json/json.h"
#include "common/net/HttpWebRequest.h"
#include "dwserver/rules/EmailAction.h"
#include "tests/net/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"

namespace {
using Strings = std::vector<std::string>;
namespace fs = boost::filesystem;

// Parses the text and casts it to an object; the text must hold a JSON object.
json_object_ptr Object(const std::string& text) { return std::static_pointer_cast<json_object_node>(json_load(text)); }

// The smallest valid action; tests add members by inserting text that begins with a comma just
// before the closing brace.
const char* const basic = R"({"type":"email","from":"hub@home","to":"me@home","subject":"Door","message":"It opened",
                              "smtp":"mail.home"})";

// The arguments expected for the basic action: the default mailer path comes first, the port
// defaults to 25, and "-ssl" and "-v" are always passed.
Strings Base(const std::string& port = "25")
{
    return {"./mailsend", "-to", "me@home", "-from", "hub@home", "-sub", "Door", "-M", "It opened", "-ssl",
            "-smtp", "mail.home", "-port", port, "-v"};
}

Strings Concat(Strings a, const Strings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EmailActionTest : public ::testing::Test {
protected:
    EmailActionTest() { Log::SetConsoleStream(&log_); }
    // Tests install their own command runners, so the destructor puts back the console log and the
    // shared recorder from TestEnvironment.
    ~EmailActionTest() override
    {
        Log::SetConsoleStream(&std::clog);
        CommandRunner::Install(TestEnvironment::Recorder());
    }

    // Runs the action with a fresh recorder; the one command it started.
    Command RunRecorded(EmailAction& handler, const std::string& action)
    {
        // A fresh recorder for each run, so Recorded() holds only the commands of this one action.
        auto recorder = std::make_shared<RecordingCommandRunner>();
        CommandRunner::Install(recorder);
        json_object_ptr rule = json_create_object();
        handler.Run(*rule, *Object(action), Default);
        EXPECT_EQ(1u, recorder->Recorded().size());
        // When nothing was recorded, an empty Command is returned so the failure shows in the
        // check above, not as an out-of-range read.
        return recorder->Recorded().empty() ? Command() : recorder->Recorded()[0];
    }

    std::ostringstream log_;
};

TEST_F(EmailActionTest, TheMailerGetsOneArgumentPerValueInItsOrder)
{
    EmailAction handler;
    struct Case {
        const char* extra;
        Strings argv;
    } cases[] = {
        {"", Concat(Base(), {"+cc", "+bc"})},
        {R"(,"port":587.9,"cc":"you@home","bcc":"log@home")", Concat(Base("587"), {"-cc", "you@home", "-bc", "log@home"})},
        {R"(,"user":"hub","password":"pw")", Concat(Base(), {"+cc", "+bc", "-auth-login", "-user", "hub", "-pass", "pw"})},
        {R"(,"password":"pw")", Concat(Base(), {"+cc", "+bc"})},  // no login without a user
        {R"(,"delay":10,"duration":5)", Concat(Base(), {"+cc", "+bc"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        std::string action = basic;
        // Inserting before the last character puts the extra members inside the object's closing
        // brace.
        action.insert(action.size() - 1, c.extra);
        EXPECT_EQ(c.argv, RunRecorded(handler, action).argv);
    }
    // A mailer path given to the constructor replaces the default as the first argument.
    EmailAction configured("/opt/hub/bin/sendmail-tool");
    EXPECT_EQ("/opt/hub/bin/sendmail-tool", RunRecorded(configured, basic).argv.at(0));
}

// A real program in place of the mailer: it writes each argument it got on a line of
// its own, so values with quotes, spaces and shell syntax arrive as they stand.
TEST_F(EmailActionTest, ValuesReachARealMailerByteForByteWithoutAShell)
{
    // The script writes each argument it receives on a line of its own into args.txt, so the file
    // shows the exact values passed.
    TestEnvironment::WriteText("mailer.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\nexit 0\n");
    ASSERT_EQ(0, chmod("mailer.sh", 0700));
    CommandRunner::Install(std::make_shared<SystemCommandRunner>());

    json_object_ptr action = Object(basic);
    // Every value is checked as it stands. If a shell read the subject, the command substitution
    // would create the file "pwned", which is checked for below.
    const std::string subject = "It's \"open\" $(touch pwned) `id` ; rm -rf x | y";
    const std::string message = "Line one\\ and * ? ~ & more";
    const std::string password = "p@ss word'\"$HOME";
    action->set_string("subject", subject);
    action->set_string("message", message);
    action->set_string("to", "a b@home");
    // A user name that begins with a dash must still arrive as a plain value after "-user".
    action->set_string("user", "-user");
    action->set_string("password", password);
    json_object_ptr rule = json_create_object();
    EmailAction("./mailer.sh").Run(*rule, *action, Default);

    const std::string args = TestEnvironment::ReadText("args.txt");
    // No program name here: the script's "$@" holds only the arguments.
    const Strings expected = {"-to", "a b@home", "-from", "hub@home", "-sub", subject, "-M", message, "-ssl", "-smtp",
                              "mail.home", "-port", "25", "-v", "+cc", "+bc", "-auth-login", "-user", "-user", "-pass",
                              password};
    std::string joined;
    for (const auto& arg : expected) joined += arg + "\n";
    EXPECT_EQ(joined, args);
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(EmailActionTest, AFailedMailerRaisesWithItsExitCode)
{
    TestEnvironment::WriteText("mailer.sh", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(0, chmod("mailer.sh", 0700));
    CommandRunner::Install(std::make_shared<SystemCommandRunner>());
    json_object_ptr rule = json_create_object();
    struct Case {
        const char* mailer;
        const char* error;
    } cases[] = {
        {"./mailer.sh", "Failed to send mail, 'mailsend' command exited with code 3."},
        {"./no-such-mailer", "Failed to send mail, 'mailsend' command exited with code 127."},
    };
    for (const auto& c : cases) {
        try {
            EmailAction(c.mailer).Run(*rule, *Object(basic), Default);
            ADD_FAILURE() << "no error for " << c.mailer;
        } catch (const Exception& e) {
            EXPECT_EQ(c.error, e.Message());
        }
    }
}

TEST_F(EmailActionTest, ThePasswordNeverReachesTheLog)
{
    EmailAction handler;
    std::string action = basic;
    action.insert(action.size() - 1, R"(,"user":"hub","password":"Sw0rdfish")");
    const Command command = RunRecorded(handler, action);
    // The command's display form leaves the password out, and the log shows "-pass ****" in its
    // place.
    EXPECT_EQ(std::string::npos, command.Display().find("Sw0rdfish"));
    EXPECT_NE(std::string::npos, log_.str().find("-pass ****")) << log_.str();
    EXPECT_EQ(std::string::npos, log_.str().find("Sw0rdfish"));
}

TEST_F(EmailActionTest, ValidationNeedsTheMailValuesAsNonEmptyStrings)
{
    struct Case {
        const char* extra;
        bool valid;
    } cases[] = {
        {"", true},
        {R"(,"port":465,"cc":"a@b","bcc":"c@d","user":"u","password":"p","attachments":"http://x/y.jpg")", true},
        {R"(,"port":"465")", false},
        {R"(,"cc":"")", false},
        {R"(,"bcc":7)", false},
        {R"(,"user":"")", false},
        {R"(,"password":"")", false},
        {R"(,"attachments":"")", false},
    };
    EmailAction handler;
    for (const auto& c : cases) {
        std::string text = basic;
        text.insert(text.size() - 1, c.extra);
        json_object_ptr action = Object(text);
        EXPECT_EQ(c.valid, handler.Validate(*action)) << c.extra;
        // Validate reports through its return value only: it adds no "error" member to the action.
        EXPECT_FALSE(action->is_defined("error")) << c.extra;
    }
    // Each required member fails validation when it is missing, empty or a number.
    for (const char* name : {"from", "to", "subject", "message", "smtp"}) {
        json_object_ptr missing = Object(basic);
        missing->remove(name);
        EXPECT_FALSE(handler.Validate(*missing)) << name;
        json_object_ptr empty = Object(basic);
        empty->set_string(name, "");
        EXPECT_FALSE(handler.Validate(*empty)) << name;
        json_object_ptr number = Object(basic);
        number->set_number(name, 1);
        EXPECT_FALSE(handler.Validate(*number)) << name;
    }
}

// What the rule store uses: listings mask the password, and a posted mask keeps the
// stored password of the mail action at the same place.
TEST_F(EmailActionTest, PasswordsAreMaskedForListingsAndRestoredFromTheStoredRule)
{
    // Two stored mail actions, one typed "EMAIL", around a rule action; the mask on both shows
    // that the type is matched regardless of case.
    const std::string stored = R"({"id":1,"actions":[{"type":"email","password":"one"},{"type":"rule","id":2},
                                   {"type":"EMAIL","password":"three"}]})";
    json_object_ptr listed = Object(stored);
    EmailAction::MaskPasswords(*listed);
    // The saved text lists keys in sorted order, so "actions" comes before "id" and "password"
    // before "type".
    EXPECT_EQ(R"({"actions":[{"password":"********","type":"email"},{"id":2,"type":"rule"},)"
              R"({"password":"********","type":"EMAIL"}],"id":1})",
              json_save(listed, false));

    struct Case {
        const char* posted;
        const char* result;
    } cases[] = {
        // the mask takes the stored password back, position by position
        {R"({"id":1,"actions":[{"type":"email","password":"********"},{"type":"rule","id":2},
                               {"type":"email","password":"********"}]})",
         R"({"actions":[{"password":"one","type":"email"},{"id":2,"type":"rule"},{"password":"three","type":"email"}],"id":1})"},
        // a new password stays; a mask with nothing stored at its place goes
        {R"({"id":1,"actions":[{"type":"email","password":"new"},{"type":"email","password":"********"}]})",
         R"({"actions":[{"password":"new","type":"email"},{"type":"email"}],"id":1})"},
        // a single action object
        {R"({"id":1,"actions":{"type":"email","password":"********"}})",
         R"({"actions":{"password":"one","type":"email"},"id":1})"},
    };
    for (const auto& c : cases) {
        json_object_ptr posted = Object(c.posted);
        // Restoring pairs posted and stored actions by position. In the second case the mask sits
        // where the stored action is a rule with no password, so the password member is dropped.
        EmailAction::RestorePasswords(*posted, Object(stored).get());
        EXPECT_EQ(c.result, json_save(posted, false));
    }
    json_object_ptr fresh = Object(R"({"actions":[{"type":"email","password":"********"}]})");
    // With no stored rule there is nothing to restore, so a masked password is removed.
    EmailAction::RestorePasswords(*fresh, nullptr);
    EXPECT_EQ(R"({"actions":[{"type":"email"}]})", json_save(fresh, false));
}

// ---- attachments, from a loopback server ----------------------------------------------

class EmailAttachmentTest : public EmailActionTest {
protected:
    EmailAttachmentTest()
    {
        // Proxy variables are cleared so requests to the loopback server go to it directly.
        UnsetProxyVariables();
        Net::HttpWebRequest::Initialize();
        fs::create_directory("spool");
    }
    // Shutdown pairs with the Initialize in the constructor.
    ~EmailAttachmentTest() override { Net::HttpWebRequest::Shutdown(); }

    std::string Action(const std::string& url)
    {
        json_object_ptr action = Object(basic);
        action->set_string("attachments", url);
        return json_save(action, false);
    }

    // The entries of the spool folder, recursively.
    static int SpoolEntries()
    {
        int count = 0;
        // Counts files and folders alike, so 0 means the action removed every file and folder it
        // made under spool.
        for (fs::recursive_directory_iterator it("spool"), end; it != end; ++it) ++count;
        return count;
    }

    LoopbackHttpServer server;
};

// The mailer sees the file while it runs; a fake runner looks at it then.
class InspectingRunner : public ICommandRunner {
public:
    // Reads the attachment while the "command" runs, the only time the file exists. The path is
    // the "-attach" value up to its first comma; the folder's permission bits are kept only if
    // stat succeeds, else they stay 0.
    int Run(const Command& command, std::string*) override
    {
        argv = command.argv;
        for (size_t i = 0; i + 1 < argv.size(); ++i) {
            if (argv[i] != "-attach") continue;
            path = argv[i + 1].substr(0, argv[i + 1].find(','));
            content = TestEnvironment::ReadText(path);
            struct stat info;
            if (stat(fs::path(path).parent_path().string().c_str(), &info) == 0) folderMode = info.st_mode & 0777;
        }
        return 0;
    }
    Strings argv;
    std::string path;
    std::string content;
    unsigned folderMode = 0;
};

TEST_F(EmailAttachmentTest, TheFetchedFileIsAttachedFromAPrivateFolderAndRemovedAfterwards)
{
    // The length is given because the literal holds a zero byte; without it the string would end
    // there and the later bytes would be lost.
    CannedReply photo = CannedReply::Ok(std::string("\xFF\xD8\x00jpeg", 7));
    photo.headers.emplace_back("Content-Type", "image/jpeg");
    server.Route("/cam/snap.cgi?size=2", photo);
    // Fetching "/old" follows this redirect, yet the file is named after the requested path, as
    // the expected "old.jpg" shows.
    server.Route("/old", CannedReply::Redirect(302, "/cam/snap.cgi?size=2"));

    for (const char* target : {"/cam/snap.cgi?size=2", "/old"}) {
        SCOPED_TRACE(target);
        auto runner = std::make_shared<InspectingRunner>();
        CommandRunner::Install(runner);
        json_object_ptr rule = json_create_object();
        EmailAction("./mailsend", TestEnvironment::Dir() + "/spool").Run(*rule, *Object(Action(server.BaseUrl() + target)), Default);

        // The query string is dropped and the extension follows the reply's content type:
        // snap.cgi?size=2 is saved as snap.jpg.
        const std::string name = std::string(target) == "/old" ? "old.jpg" : "snap.jpg";
        EXPECT_EQ(name, fs::path(runner->path).filename().string());
        // The file lies in a subfolder of spool, so its grandparent folder is spool itself.
        EXPECT_EQ(TestEnvironment::Dir() + "/spool", fs::path(runner->path).parent_path().parent_path().string());
        EXPECT_EQ(std::string("\xFF\xD8\x00jpeg", 7), runner->content);
        EXPECT_EQ(0700u, runner->folderMode);
        ASSERT_GE(runner->argv.size(), 2u);
        // The attachment goes last, as the path, the content type and "a", joined by commas.
        EXPECT_EQ(runner->path + ",image/jpeg,a", runner->argv[runner->argv.size() - 1]);
        EXPECT_EQ(0, SpoolEntries()) << "removed after sending";
    }
    // Nothing is written to the working folder; the file exists only under spool.
    EXPECT_FALSE(fs::exists("snap.jpg"));
}

TEST_F(EmailAttachmentTest, AnAttachmentThatCannotBeFetchedIsLeftOutAndLogged)
{
    // Each case fails to fetch in its own way: a 404 reply, a redirect to a file URL, a file URL,
    // an ftp URL, and text that is not a URL.
    server.Route("/missing.jpg", CannedReply::Status(404, "Not Found"));
    server.Route("/to-file", CannedReply::Redirect(302, "file:///etc/hostname"));
    const std::string cases[] = {server.BaseUrl() + "/missing.jpg", server.BaseUrl() + "/to-file",
                                 "file:///etc/hostname", "ftp://127.0.0.1/x.jpg", "not a url"};
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        // The log is cleared for each URL, so the message found belongs to that case.
        log_.str("");
        EmailAction handler("./mailsend", TestEnvironment::Dir() + "/spool");
        const Command command = RunRecorded(handler, Action(url));
        EXPECT_EQ(Concat(Base(), {"+cc", "+bc"}), command.argv) << "the mail goes without it";
        EXPECT_NE(std::string::npos, log_.str().find("could not be fetched, the mail goes without it")) << log_.str();
        EXPECT_EQ(0, SpoolEntries());
    }
}
}
