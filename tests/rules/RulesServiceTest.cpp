// The rules service as the hub runs it: who may change rules through REST, and the
// rule text's round trip through the settings file.
#include <gtest/gtest.h>

#include <string>

#include "common/Utilities.h"
#include "tests/rules/RulesHub.h"
#include "tests/support/TestEnvironment.h"

namespace {
using namespace rulestest;

// Stored is the one rule every access case starts from, so a request that got through would show
// as a change in the full listing.
const char* const Stored = R"({"id":1, "name":"porch", "triggers":[], "actions":{"type":"record"}})";

// One REST request: method picks Post or Get, and body is sent only with POST.
struct AccessCase {
    const char* method;
    const char* target;
    const char* body;
};

TEST(RulesServiceTest, OnlyTheAdministratorChangesOrRunsRules)
{
    // These four requests change or run rules; each is tried with no credentials and with the
    // administrator's name and a wrong password.
    const AccessCase refused[] = {
        {"POST", "rules/reset", "[]"},
        {"POST", "rules/replace", R"({"id":1})"},
        {"POST", "rules/update", R"({"id":1, "name":"x"})"},
        {"GET", "rules/run?id=1", ""},
    };
    const Credentials anonymous;
    const Credentials wrong{"admin", "guess"};
    for (const auto& c : refused) {
        for (const Credentials& credentials : {anonymous, wrong}) {
            SCOPED_TRACE(std::string(c.target) + " as '" + credentials.user + "'");
            // A fresh hub per request and credential pair keeps one refused request from changing
            // what the next one sees.
            RulesHub hub;
            hub.Reset(Stored);
            // The full listing taken before the request must equal the one taken after it, and the
            // journal must stay empty, showing that no rule ran.
            const std::string before = hub.Get("rules/list?id=*").body;
            const Reply reply = std::string(c.method) == "POST" ? hub.Post(c.target, c.body, credentials)
                                                                : hub.Get(c.target, credentials);
            EXPECT_EQ("Access denied.", reply.Error());
            EXPECT_EQ(before, hub.Get("rules/list?id=*", credentials).body);
            EXPECT_TRUE(hub.journal.empty());
        }
    }
}

TEST(RulesServiceTest, ListingNeedsNoCredentials)
{
    RulesHub hub;
    hub.Reset(Stored);
    // Empty credentials still give a JSON array whose first object is the stored rule.
    const json_node_ptr info = hub.Get("rules/list", Credentials()).Json();
    ASSERT_TRUE(info->is_array());
    EXPECT_EQ("porch", info->as_array().get_object(0).get_string("name"));
}

TEST(RulesServiceTest, TheRuleTextSurvivesSaveAndLoad)
{
    // The first rule's name holds both the CDATA end marker and a CDATA opening and its folder
    // holds a quote, so the XML settings must keep them as text; the large id and delay must come
    // back as the same numbers.
    const std::string rules =
        R"([{"id":1000000, "name":"a]]>b ]]> <![CDATA[", "folder":"x\"y",
             "triggers":{"type":"datetime","time":"18:30"},
             "actions":[{"type":"record","name":"big","delay":2000000}]},
            {"id":7, "triggers":[], "actions":{"type":"record"}}])";
    std::string saved;
    std::string listed;
    {
        RulesHub hub;
        EXPECT_EQ("[1000000,7]\n", hub.Reset(rules));
        listed = hub.Get("rules/list?id=*").body;
        hub.Host().SaveSettings();
        saved = TestEnvironment::ReadText("rules-settings.xml");
    }
    EXPECT_NE(std::string::npos, saved.find("<Rules>"));

    RulesHub loaded("");  // reads the file the first hub wrote
    EXPECT_EQ(listed, loaded.Get("rules/list?id=*").body);
    json_object_node& rule = loaded.Rule(1000000);
    EXPECT_EQ("a]]>b ]]> <![CDATA[", rule.get_string("name"));
    EXPECT_EQ(2000000, rule.get_array("actions").get_object(0).get_number("delay"));
    // Loading arms the triggers and the midnight refresh.
    EXPECT_EQ("DateTimeTrigger, rules: 1000000",
              loaded.DateTimeClient().GetAlarmName(DateTime(2024, 3, 15, 18, 30, 0, 0)));
    // A new rule without an id gets 1000001, so ids carry on above the largest one loaded, not
    // above 7.
    EXPECT_EQ("[1000001]\n", loaded.Post("rules/replace", R"({"triggers":[],"actions":{"type":"record"}})").body);
}

TEST(RulesServiceTest, AnEmptyStoreWritesNothingAndBadRuleTextDoesNotStopTheLoad)
{
    {
        // A hub that holds no rules saves a settings file without any Rules element.
        RulesHub hub;
        hub.Host().SaveSettings();
        EXPECT_EQ(std::string::npos, TestEnvironment::ReadText("rules-settings.xml").find("Rules"));
    }
    // The CDATA holds unfinished JSON: the load logs an error and leaves no rules, but the hub
    // still starts.
    RulesHub hub("<Settings><Rules><![CDATA[\r\n[{\"id\":1,]]]></Rules></Settings>");
    EXPECT_NE(std::string::npos, hub.Log().find("ERROR: Rules not loaded"));
    EXPECT_EQ(0u, hub.AllRules().size());
    // The midnight refresh is set all the same.
    hub.journal.clear();
    hub.Reset(R"({"id":1, "triggers":{"type":"manual"}, "actions":{"type":"record"}})");
    // The journal is cleared after Reset so that only what passing the midnight of the 16th does
    // is counted: one "enable 1".
    hub.journal.clear();
    hub.AdvanceTo(At(0, 0, 1, 16));
    EXPECT_EQ(Journal{"enable 1"}, hub.journal);
}

TEST(RulesServiceTest, AHubWithoutSettingsFileStillRefreshesAtMidnight)
{
    RulesHub hub("");
    hub.Reset(R"({"id":1, "triggers":{"type":"manual"}, "actions":{"type":"record"}})");
    hub.journal.clear();
    hub.AdvanceTo(At(0, 0, 1, 17));
    // Passing the midnights of the 16th and the 17th re-enables the rule once each.
    EXPECT_EQ((Journal{"enable 1", "enable 1"}), hub.journal);
}

}
