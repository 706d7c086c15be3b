// Condition expressions: the operators with their early exits, validation without
// them, and the "time" and "weekday" conditions against a fixed clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/json/json.h"
#include "dwserver/host/IRuleSite.h"
#include "dwserver/rules/ConditionManager.h"
#include "dwserver/rules/TimeCondition.h"
#include "dwserver/rules/WeekdayCondition.h"
#include "tests/rules/RulesHub.h"

namespace {
using rulestest::At;

// Every call returns null, false or nothing, so no condition here can reach a service or another
// rule.
class NoSite : public IRuleSite {
public:
    std::shared_ptr<IService> GetService(const std::string&) override { return nullptr; }
    bool IsRuleDefined(int) override { return false; }
    void RunAction(int, int, ActionContext) override {}
    void RunRule(int) override {}
};

// "fixed": holds as its "value" says; counts its evaluations.
class FixedCondition : public ConditionBase {
public:
    const char* Key() override { return "fixed"; }
    // Returns the "value" member; the counter lets a test see which operands an evaluation or a
    // validation actually reached.
    bool Evaluate(json_object_node& condition) override
    {
        ++evaluations;
        return condition.get_bool("value");
    }
    int evaluations = 0;
};

class ConditionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Conditions read the time through Clock, so installing the manual clock makes them see
        // the fixed time; TearDown puts the previous clock back.
        previous_ = Clock::Install(clock_);
        manager_.Handlers().AddHandler(fixed_);
        manager_.Handlers().AddHandler(std::make_shared<TimeCondition>());
        manager_.Handlers().AddHandler(std::make_shared<WeekdayCondition>());
    }
    void TearDown() override { Clock::Install(previous_); }

    // T and F stand for fixed conditions that hold and do not hold.
    static std::string Expand(std::string text)
    {
        // The search restarts from the front each pass; it ends because the replacement text holds
        // no capital T or F. Operator words such as "AND" must also avoid those letters or they
        // would be expanded too.
        for (std::string::size_type at; (at = text.find('T')) != std::string::npos;)
            text.replace(at, 1, R"({"type":"fixed","value":true})");
        for (std::string::size_type at; (at = text.find('F')) != std::string::npos;)
            text.replace(at, 1, R"({"type":"fixed","value":false})");
        return text;
    }

    // The month and day cases below hold at this clock, which puts it on March 15.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(At(10, 20, 30));  // a Friday
    std::shared_ptr<IClock> previous_;
    NoSite site_;
    // Declared after site_, so site_ exists before the manager is built around it.
    ConditionManager manager_{site_};
    std::shared_ptr<FixedCondition> fixed_ = std::make_shared<FixedCondition>();
};

struct ExpressionCase {
    const char* expression;  // T, F: fixed conditions
    bool holds;
    const char* error;  // the FormatException message evaluation raises, or null
};

TEST_F(ConditionTest, ArraysCombineLeftToRightWithEarlyExits)
{
    const ExpressionCase cases[] = {
        {"[]", true, nullptr},
        {"[T]", true, nullptr},
        {"[T, \"and\", F]", false, nullptr},
        {"[T, \"AND\", T]", true, nullptr},
        {"[F, \"or\", T]", true, nullptr},
        {"[F, \"and\", T, \"or\", T]", false, nullptr},  // the "and" ends it
        {"[T, \"or\", F, \"and\", F]", true, nullptr},   // the "or" ends it
        {"[\"not\", F]", true, nullptr},
        {"[T, \"and\", \"not\", T]", false, nullptr},
        {"[T, F]", false, nullptr},  // no operator: "and"
        {"[T, [F, \"or\", T]]", true, nullptr},
        {"[\"not\", \"not\", T]", false, "Mismatched not operator in condition."},
        {"[\"or\", T]", false, "Mismatched or operator in condition."},
        {"[\"and\", T]", false, "Mismatched and operator in condition."},
        {"[T, \"and\", \"or\", T]", false, "Mismatched or operator in condition."},
        {"[T, \"and\"]", false, "Mismatched logical operator in condition."},
        {"[T, \"not\"]", false, "Mismatched logical operator in condition."},
        {"[T, \"xor\", T]", false, "Invalid condition expression."},
        {"[T, 5]", false, "Invalid node type in condition."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        json_node_ptr expression = json_load(Expand(c.expression));
        // An error case must both throw the given message from Evaluate and make Validate return
        // false rather than throw.
        if (c.error) {
            try {
                manager_.Evaluate(*expression);
                ADD_FAILURE() << "no exception";
            } catch (const FormatException& e) {
                EXPECT_EQ(c.error, e.Message());
            }
            EXPECT_FALSE(manager_.Validate(*expression));
        } else {
            EXPECT_EQ(c.holds, manager_.Evaluate(*expression));
            EXPECT_TRUE(manager_.Validate(*expression));
        }
    }
}

TEST_F(ConditionTest, ValidationChecksEveryOperandWhereEvaluationStopsEarly)
{
    // The unknown type after the deciding "and" is never reached when evaluating.
    json_node_ptr expression = json_load(Expand(R"([F, "and", T, "or", {"type":"nope"}])"));
    // Evaluate stops at the false left side of "and", so the unknown type is never looked up and
    // the result is just false; Validate walks every operand and fails on it.
    EXPECT_FALSE(manager_.Evaluate(*expression));
    EXPECT_FALSE(manager_.Validate(*expression));

    fixed_->evaluations = 0;
    json_node_ptr all = json_load(Expand("[T, \"or\", F, \"or\", F]"));
    EXPECT_TRUE(manager_.Validate(*all));
    // Validation evaluated all three fixed operands, including those an early exit would skip.
    EXPECT_EQ(3, fixed_->evaluations);
    // Validation mode ends with the call: evaluation exits early again.
    fixed_->evaluations = 0;
    EXPECT_TRUE(manager_.Evaluate(*all));
    EXPECT_EQ(2, fixed_->evaluations);
}

TEST_F(ConditionTest, ObjectsNeedAKnownTypeAndExpressionsAContainer)
{
    // An unknown type throws KeyNotFoundException, an object without a type throws
    // FormatException, and a bare string is neither an object nor an array.
    EXPECT_THROW(manager_.Evaluate(*json_load(R"({"type":"nope"})")), KeyNotFoundException);
    EXPECT_THROW(manager_.Evaluate(*json_load("[{}]")), FormatException);
    EXPECT_THROW(manager_.Evaluate(*json_create_string("T")), FormatException);
    // The handler's failed read of the missing "value" makes Validate return false instead of
    // throwing out of it.
    EXPECT_FALSE(manager_.Validate(*json_load(R"({"type":"fixed"})")));  // json error: no "value"
}

struct TimeCase {
    const char* condition;
    boost::posix_time::ptime now;
    bool holds;
};

TEST_F(ConditionTest, TimeConditionHoldsWhenEveryPartHolds)
{
    // A window includes both of its ends, 08:00 and 17:00. A window whose "from" lies after its
    // "to" holds neither late at night nor early in the morning. A fractional month such as 3.9
    // counts as 3.
    const TimeCase cases[] = {
        {R"({"from":"08:00","to":"17:00"})", At(8, 0, 0), true},
        {R"({"from":"08:00","to":"17:00"})", At(17, 0, 0), true},
        {R"({"from":"08:00","to":"17:00"})", At(7, 59, 59), false},
        {R"({"from":"08:00","to":"17:00"})", At(17, 0, 1), false},
        {R"({"from":"22:00","to":"06:00"})", At(23, 0, 0), false},
        {R"({"from":"22:00","to":"06:00"})", At(3, 0, 0), false},
        {R"({"month":3})", At(12), true},
        {R"({"month":3.9})", At(12), true},
        {R"({"month":4})", At(12), false},
        {R"({"day":15})", At(12), true},
        {R"({"month":3,"day":16})", At(12), false},
        {R"({"month":3,"from":"08:00","to":"09:00"})", At(12), false},
        {R"({"month":3,"from":"08:00"})", At(12), true},  // half a window is not looked at
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " at " + boost::posix_time::to_simple_string(c.now));
        clock_->Set(c.now);
        // Adding 1 skips the case's opening brace, so {"month":3} becomes
        // {"type":"time","month":3}.
        json_node_ptr condition = json_load(std::string(R"({"type":"time",)") + (c.condition + 1));
        EXPECT_EQ(c.holds, manager_.Evaluate(*condition));
    }
}

TEST_F(ConditionTest, TimeConditionWithoutUsablePartsIsInvalid)
{
    // In order: a month given as a string, a lone "from", no parts at all, and a "from" that is
    // not a time.
    const char* invalid[] = {R"({"type":"time","month":"3"})", R"({"type":"time","from":"08:00"})",
                             R"({"type":"time"})", R"({"type":"time","from":"soon","to":"17:00"})"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(manager_.Validate(*json_load(text)));
    }
    try {
        // A lone "from" with no other part leaves nothing to check, so evaluation throws instead
        // of returning a result.
        manager_.Evaluate(*json_load(R"({"type":"time","from":"08:00"})"));
        ADD_FAILURE() << "no exception";
    } catch (const FormatException& e) {
        EXPECT_EQ("Invalid condition expression.", e.Message());
    }
}

TEST_F(ConditionTest, WeekdayConditionHoldsOnTheDaysMarkedTrue)
{
    struct Case {
        int day;  // of March 2024: the 11th is a Monday
        const char* condition;
        bool holds;
    } cases[] = {
        {11, R"({"monday":true})", true},
        {12, R"({"monday":true})", false},
        {17, R"({"sunday":true,"monday":true})", true},
        {15, R"({"friday":false})", false},
        {15, R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + " on day " + std::to_string(c.day));
        // The extra argument sets the day of the month, so the case's day picks the weekday.
        clock_->Set(At(12, 0, 0, c.day));
        json_node_ptr condition = json_load(std::string(R"({"type":"weekday",)") + (c.condition + 1));
        // For "{}" the splice would leave a trailing comma after the type, so the bare weekday
        // object is loaded instead.
        if (std::string(c.condition) == "{}") condition = json_load(R"({"type":"weekday"})");
        EXPECT_EQ(c.holds, manager_.Evaluate(*condition));
        EXPECT_TRUE(manager_.Validate(*condition));
    }
    // A weekday key needs a boolean value, while an unknown key such as "holiday" passes
    // validation.
    EXPECT_FALSE(manager_.Validate(*json_load(R"({"type":"weekday","monday":1})")));
    EXPECT_TRUE(manager_.Validate(*json_load(R"({"type":"weekday","holiday":1})")));
}

}
