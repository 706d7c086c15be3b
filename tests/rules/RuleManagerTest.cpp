// The rule store through the rules commands: validation and the stored shape,
// replacing, deleting and merging, ids, running sequences and switches, and the
// faults that once let stale schedules, lost "Off"s and endless recursion through.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/rules/RulesHub.h"

namespace {
using namespace rulestest;

// Drives the rules service through RulesHub's REST calls and checks four things: the stored rules
// read back through rules/list, the journal the recording handlers fill, the pending stages of the
// switch handler and the captured log. Reset, replace and update post rule text, and rules/run
// forces rules by id. The cases cover how invalid rules are kept inactive with an error number and
// how ids are handed out. They also cover how a deferred switch and a switch-type rule run, that
// replacing or deleting disarms the old rule's alarm and pending stage, and that rules calling
// each other stop at a depth limit.
const char* const Record = R"({"type":"record"})";

TEST(RuleManagerTest, ResetStoresTheRuleInItsFullShape)
{
    RulesHub hub;
    // rules/reset answers with a JSON array holding the id given to each rule of the text; with no
    // id in the text, the first rule gets 1.
    EXPECT_EQ("[1]\n", hub.Reset(R"([{"triggers": [], "actions": {"type": "record"}, "colour": "red"}])"));
    json_object_node& rule = hub.Rule(1);
    // Missing keys are filled in: type "sequence", name "Rule #" plus the id, an empty folder and
    // active true.
    EXPECT_EQ("sequence", rule.get_string("type"));
    EXPECT_EQ("Rule #1", rule.get_string("name"));
    EXPECT_EQ("", rule.get_string("folder"));
    EXPECT_TRUE(rule.get_bool("active"));
    // The single action object is stored as an array of one, and the unknown "colour" key is
    // dropped.
    EXPECT_EQ(1u, rule.get_array("actions").size());
    EXPECT_FALSE(rule.is_defined("colour"));
    EXPECT_FALSE(rule.is_defined("error"));
}

// One row: a rule text given alone rather than in an array, and the error number the stored rule
// must carry.
struct InvalidCase {
    const char* rule;
    int error;
};

TEST(RuleManagerTest, InvalidRulesAreStoredInactiveWithTheirErrorCode)
{
    // The rows group by where the fault lies. Faults in triggers give 2 and faults in actions give
    // 3, including a rule action naming an absent id. An unknown rule type gives 1, a switch-type
    // rule whose action has no conditions gives 7, and bad conditions give 4.
    const InvalidCase cases[] = {
        {R"({"actions": {"type":"record"}})", 2},
        {R"({"triggers": 5, "actions": {"type":"record"}})", 2},
        {R"({"triggers": {"type":"nope"}, "actions": {"type":"record"}})", 2},
        {R"({"triggers": [], "actions": []})", 3},
        {R"({"triggers": [], "actions": [{"type":"nope"}]})", 3},
        {R"({"triggers": [], "actions": [{"type":"record","invalid":1}]})", 3},
        {R"({"triggers": [], "actions": {"type":"rule","id":99}})", 3},
        {R"({"triggers": [], "actions": {"type":"record"}, "type":"loop"})", 1},
        {R"({"triggers": [], "actions": {"type":"record"}, "type":"switch"})", 7},
        {R"({"triggers": [], "actions": {"type":"record","conditions":[]}, "type":"switch", "conditions":[]})", 4},
        {R"({"triggers": [], "actions": {"type":"record"}, "conditions":["or"]})", 4},
        {R"({"triggers": [], "actions": {"type":"record"}, "conditions":{"type":"weekday","monday":1}})", 4},
        {R"({"triggers": {"type":"nope"}, "actions": [], "type":"loop"})", 1},  // the last check wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        RulesHub hub;
        // An invalid rule is still stored and still gets an id.
        EXPECT_EQ("[1]\n", hub.Reset(c.rule));
        json_object_node& rule = hub.Rule(1);
        EXPECT_EQ(c.error, rule.get_number("error"));
        EXPECT_FALSE(rule.get_bool("active"));
        // The summary listing carries the same error number as the stored rule.
        const json_node_ptr info = hub.Get("rules/list").Json();
        EXPECT_EQ(c.error, info->as_array().get_object(0).get_number("error"));
        // Never run: neither by a trigger nor forced.
        hub.Get("rules/run?id=1");
        EXPECT_TRUE(hub.journal.empty());
    }
}

TEST(RuleManagerTest, UnknownTypesInTriggersAndActionsAreMarkedOnTheElement)
{
    RulesHub hub;
    hub.Reset(R"({"triggers": [{"type":"nope"}, {"type":"manual"}], "actions": [{"type":"nope"}]})");
    json_object_node& rule = hub.Rule(1);
    // The error goes on the element with the unknown type, so the valid manual trigger beside it
    // stays unmarked.
    EXPECT_EQ(2, rule.get_array("triggers").get_object(0).get_number("error"));
    EXPECT_FALSE(rule.get_array("triggers").get_object(1).is_defined("error"));
    EXPECT_EQ(2, rule.get_array("actions").get_object(0).get_number("error"));
}

TEST(RuleManagerTest, ReplaceDeletesOrReplacesWholeAndUpdateOnlyMerges)
{
    RulesHub hub;
    hub.Reset(R"([{"id":4, "name":"porch", "folder":"out", "triggers":[], "actions":{"type":"record"}},
                  {"id":5, "triggers":[], "actions":{"type":"record"}}])");

    // update merges the posted keys: active changes, name and folder stay, and the triggers value
    // 5 leaves the stored triggers an empty array.
    EXPECT_EQ("[4]\n", hub.Post("rules/update", R"({"id":4, "active":false, "triggers":5})").body);
    json_object_node& merged = hub.Rule(4);
    EXPECT_FALSE(merged.get_bool("active"));
    EXPECT_EQ("porch", merged.get_string("name"));
    EXPECT_EQ(0u, merged.get_array("triggers").size());

    hub.Post("rules/update", R"({"id":4})");  // a lone id is ignored
    EXPECT_EQ("porch", hub.Rule(4).get_string("name"));

    // replace swaps in the whole rule: name and active fall back to their defaults, and the
    // action's own "name" is not taken as the rule's.
    hub.Post("rules/replace", R"({"id":4, "triggers":[], "actions":{"type":"record","name":"x"}})");
    json_object_node& replaced = hub.Rule(4);
    EXPECT_EQ("Rule #4", replaced.get_string("name"));
    EXPECT_TRUE(replaced.get_bool("active"));

    // A replace with only an id deletes that rule and still answers with its id.
    EXPECT_EQ("[5]\n", hub.Post("rules/replace", R"({"id":5})").body);
    EXPECT_EQ(1u, hub.AllRules().size());
    // An id that is negative or a string answers 0 and stores nothing, so the count stays one.
    EXPECT_EQ("[0,0]\n", hub.Post("rules/replace", R"([{"id":-2, "name":"x"}, {"id":"7", "name":"y"}])").body);
    EXPECT_EQ(1u, hub.AllRules().size());
}

TEST(RuleManagerTest, NewIdsStayAboveEveryIdHandedOutBefore)
{
    RulesHub hub;
    EXPECT_EQ("[1,2,3]\n", hub.Reset(R"([{"triggers":[],"actions":{"type":"record"}},
                                           {"triggers":[],"actions":{"type":"record"}},
                                           {"triggers":[],"actions":{"type":"record"}}])"));
    // Deleting rule 3 does not free its id, so the next new rule gets 4; likewise an explicit
    // 1000000 lifts the next new id to 1000001.
    hub.Post("rules/replace", R"({"id":3})");
    EXPECT_EQ("[4]\n", hub.Post("rules/replace", R"({"triggers":[],"actions":{"type":"record"}})").body);
    hub.Post("rules/replace", R"({"id":1000000,"triggers":[],"actions":{"type":"record"}})");
    EXPECT_EQ("[1000001]\n", hub.Post("rules/replace", R"({"triggers":[],"actions":{"type":"record"}})").body);
}

TEST(RuleManagerTest, ARuleActionMayNameARuleLaterInTheSameText)
{
    RulesHub hub;
    hub.Reset(R"([{"id":1, "triggers":[], "actions":{"type":"rule","id":2}},
                  {"id":2, "triggers":[], "actions":{"type":"record","name":"two"}}])");
    // Rule 1 names rule 2, which only appears later in the same reset text, and rule 1 is still
    // valid.
    EXPECT_FALSE(hub.Rule(1).is_defined("error"));
    hub.Get("rules/run?id=1");
    // The entry reads rule id, action name and context, so the record ran as part of rule 2.
    EXPECT_EQ(Journal{"2:two:Default"}, hub.journal);
}

// The stored rule armed a time trigger and left an "Off" pending; the incoming text
// names neither.
struct DisarmCase {
    const char* command;
    const char* text;
};

TEST(RuleManagerTest, ReplacingOrDeletingARuleDisarmsWhatTheStoredRuleArmed)
{
    // The rows change the rule in place, delete it by a lone id, reset to nothing, and reset to
    // new text under the same id.
    const DisarmCase cases[] = {
        {"rules/replace", R"({"id":1, "triggers":{"type":"manual"}, "actions":{"type":"record","name":"new"}})"},
        {"rules/replace", R"({"id":1})"},
        {"rules/reset", R"([])"},
        {"rules/reset", R"({"id":1, "triggers":[], "actions":{"type":"record","name":"new"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.text);
        RulesHub hub;
        hub.Reset(R"({"id":1, "triggers":{"type":"datetime","time":"18:30"},
                      "actions":[{"type":"switch"}, {"type":"record","name":"old"}]})");
        // The forced run turns the switch on and leaves one pending stage; the "old" record waits
        // behind it.
        hub.Get("rules/run?id=1");
        ASSERT_EQ(1u, hub.durations->Pending());

        hub.Post(c.command, c.text);
        EXPECT_EQ(0u, hub.durations->Pending());
        // Once the old trigger is disarmed, the 18:30 alarm of the test day names no rule.
        EXPECT_EQ("DateTimeTrigger, rules: (none)",
                  hub.DateTimeClient().GetAlarmName(DateTime(2024, 3, 15, 18, 30, 0, 0)));
        hub.journal.clear();
        // Passing 18:30 would fire the old trigger if it were still armed, so the journal must
        // stay empty.
        hub.AdvanceTo(At(19));
        EXPECT_TRUE(hub.journal.empty());
    }
}

TEST(RuleManagerTest, ASequenceWaitsForItsDeferrableActionAndASwitchRunsTheFirstThatHolds)
{
    RulesHub hub;
    hub.Reset(R"([{"id":1, "triggers":[], "actions":[{"type":"record","name":"a"}, {"type":"switch"},
                                                     {"type":"record","name":"b"}]},
                  {"id":2, "type":"switch", "triggers":[], "actions":[
                      {"type":"record","name":"first","conditions":{"type":"time","month":4}},
                      {"type":"record","name":"second","conditions":{"type":"time","month":3}},
                      {"type":"record","name":"third","conditions":[]}]}])");
    hub.Get("rules/run?id=1,2");
    // Rule 1 logs "reset 1" from the switch handler, records a, switches on and stops there. The
    // clock stands at 17:00 on 15 March, so in rule 2 the month-4 condition fails, the month-3 one
    // holds and the third action is not reached.
    const Journal before = {"reset 1", "1:a:Default", "1:on", "2:second:Default"};
    EXPECT_EQ(before, hub.journal);
    hub.journal.clear();
    // Ending the duration switches off and resumes rule 1 at b. b records the Default context,
    // although the switch handler resumed with Continue.
    hub.durations->EndDurations();
    const Journal after = {"1:off", "1:b:Default"};
    EXPECT_EQ(after, hub.journal);
}

// A light that a duration turned on: the next run stops before it really runs, as
// the rule is now inactive or its conditions no longer hold.
TEST(RuleManagerTest, ARunThatStopsEarlyKeepsThePendingOff)
{
    // One pass for each way the second run stops: the rule is made inactive, or the clock moves to
    // 1 April so the month-3 condition fails.
    for (const std::string stop : {"inactive", "bypassed"}) {
        SCOPED_TRACE(stop);
        RulesHub hub;
        hub.Reset(R"({"id":1, "triggers":{"type":"manual"}, "conditions":{"type":"time","month":3},
                      "actions":[{"type":"switch"}]})");
        // The first run turns the switch on and leaves its off pending.
        hub.Service().RunRule(1);
        ASSERT_EQ(1u, hub.durations->Pending());
        if (stop == "inactive")
            hub.Post("rules/update", R"({"id":1, "active":false})");
        else
            hub.Clock().Set(At(12, 0, 0, 1) + boost::gregorian::months(1));

        hub.journal.clear();
        hub.Service().RunRule(1);  // as a trigger runs it
        // The log names the way the second run stopped.
        EXPECT_NE(std::string::npos, hub.Log().find("Rule #1 " + stop));
        // A bypass re-arms the triggers; neither drops the pending stage.
        EXPECT_EQ(stop == "bypassed" ? Journal{"enable 1"} : Journal{}, hub.journal);
        hub.journal.clear();
        hub.durations->EndDurations();
        // The off from the first run still arrives when the duration ends.
        EXPECT_EQ(Journal{"1:off"}, hub.journal);
    }
}

TEST(RuleManagerTest, ARuleThatRunsItselfStopsAtTheDepthLimit)
{
    RulesHub hub;
    // Rule 1 records x and runs rule 2, which runs rule 1 again, so each lap goes two rules
    // deeper.
    hub.Reset(R"([{"id":1, "triggers":[], "actions":[{"type":"record","name":"x"}, {"type":"rule","id":2}]},
                  {"id":2, "triggers":[], "actions":[{"type":"rule","id":1}]}])");
    hub.Get("rules/run?id=1");
    const auto runs = std::count(hub.journal.begin(), hub.journal.end(), "1:x:Default");
    // Each lap adds two to the depth, so x is recorded half the limit's number of times before the
    // next run of rule 1 is refused.
    EXPECT_EQ(RuleManager::CONSTANT_MaxRunDepth / 2, runs);
    EXPECT_NE(std::string::npos, hub.Log().find("ERROR: Rule #1 not run: rules run each other more than 16 deep."));
}

TEST(RuleManagerTest, FailuresOfHandlersAndConditionsAreLoggedAndContained)
{
    RulesHub hub;
    // The first trigger throws when armed, action a throws after recording, and b has a condition
    // of unknown type.
    hub.Reset(R"({"id":1, "triggers":[{"type":"manual","broken":true}, {"type":"manual"}],
                  "actions":[{"type":"record","name":"a","fail":true},
                             {"type":"record","name":"b","conditions":{"type":"nope"}},
                             {"type":"record","name":"c"}]})");
    // The trigger that fails is logged when the reset text is stored.
    EXPECT_NE(std::string::npos, hub.Log().find("ERROR: Rule #1 trigger #1 not enabled: cannot arm"));
    hub.journal.clear();
    hub.Service().RunRule(1);
    // a still shows because it records before throwing; b is bypassed and c runs. When the
    // triggers are enabled again after the run, only the working one notes "enable 1".
    const Journal expected = {"1:a:Default", "1:c:Default", "enable 1"};
    EXPECT_EQ(expected, hub.journal);
    EXPECT_NE(std::string::npos, hub.Log().find("ERROR: Rule #1 action #0 failed, context=Default  broken"));
    EXPECT_NE(std::string::npos, hub.Log().find("Rule #1 action #1 bypassed, context=Default"));
}

TEST(RuleManagerTest, ListingsShowTheAskedRulesAndTheSummary)
{
    RulesHub hub;
    hub.Reset(R"([{"id":3, "name":"c", "folder":"f", "triggers":[], "actions":{"type":"record"}},
                  {"id":1, "actions":{"type":"record"}}])");
    // The ids come from a comma list with an encoded space before 2. Rule 2 does not exist and is
    // left out, and the others come back 3 then 1.
    const json_node_ptr some = hub.Get("rules/list?id=3,%202,1").Json();
    ASSERT_EQ(2u, some->as_array().size());
    EXPECT_EQ(3, some->as_array().get_object(0).get_number("id"));
    EXPECT_EQ(1, some->as_array().get_object(1).get_number("id"));

    const json_node_ptr info = hub.Get("rules/list").Json();
    // Each summary entry holds only active, error where set, folder, id and name, with rule 1
    // first. Rule 1 has no triggers, so it is stored inactive with error 2.
    const std::string expected =
        R"([{"active":false,"error":2,"folder":"","id":1,"name":"Rule #1"},)"
        R"({"active":true,"folder":"f","id":3,"name":"c"}])";
    EXPECT_EQ(expected, json_save(info, false));
}

TEST(RuleManagerTest, TextThatIsNoJsonChangesNothing)
{
    RulesHub hub;
    hub.Reset(R"({"id":1, "triggers":[], "actions":{"type":"record"}})");
    // The text breaks off mid-array, so the reply carries an error and rule 1 stays the only rule.
    const Reply reply = hub.Post("rules/reset", "[{\"id\":2,");
    EXPECT_FALSE(reply.Error().empty());
    EXPECT_EQ(1u, hub.AllRules().size());
}

}
