/*
 * Exercises the rule list that fills message properties, where each rule names a target property
 * and a template value and may carry a context, a behavior, a condition, a field to split the
 * result by, and a final flag. EvaluateProperties resolves each value as a number, then an
 * existing property, then a field assembled from its subfields, or as a function call, and writes
 * the result into the property list. Most failures are logged and turned into one generic
 * ArgumentException, while unknown functions, bad conditions and read-only targets throw their own
 * exceptions. The fixture shares one field, Flags, of two 4-bit subfields, and the last tests
 * cover copying rules with %n arguments expanded and contexts reassigned.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraMessagePropertyList.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;
using Context = ZevraMessagePropertyContext;

namespace {

class MessageProperties : public ::testing::Test {
protected:
    MessageProperties()
    {
        // Flags is one byte of two 4-bit subfields, Low in the low nibble and High in the high
        // one, which the assembling and Using tests rely on.
        fields.Add(std::make_shared<ZevraField>(
            "Flags", ZevraField::Subfields{std::make_shared<ZevraSubfield>("Flags", "Low", 4), std::make_shared<ZevraSubfield>("Flags", "High", 4)}));
    }

    ZevraFieldList fields;
    ZevraMessagePropertyList rules;
    ZevraPropertyList values;
};

TEST_F(MessageProperties, PlainValueIsNumberThenPropertyThenField)
{
    values.Value("ACE", 7);
    values.Value("Source", 0x42);
    values.Value("Flags.Low", 0x3);
    values.Value("Flags.High", 0xA);
    rules.Add("Hex", "ACE");          // a valid number, even though a property ACE exists
    rules.Add("Decimal", "#20");
    rules.Add("Binary", "^101");
    rules.Add("Copy", "Source");
    rules.Add("Assembled", "Flags");  // built from its subfield properties
    // Worked: ACE reads as hex 0xACE, #20 as decimal 20, ^101 as binary 5, Source as the property
    // 0x42, and Flags as High A over Low 3, 0xA3.
    rules.EvaluateProperties(fields, values);
    EXPECT_EQ(0xACE, values.Value("Hex"));
    EXPECT_EQ(20, values.Value("Decimal"));
    EXPECT_EQ(5, values.Value("Binary"));
    EXPECT_EQ(0x42, values.Value("Copy"));
    EXPECT_EQ(0xA3, values.Value("Assembled"));
}

TEST_F(MessageProperties, UsingSplitsTheValueIntoSubfields)
{
    // C5 goes through the Flags field and lands as Mode.High = C and Mode.Low = 5, with no Mode
    // property of its own.
    rules.Add("Mode", "C5", Context::Default, "", "", "Flags");
    rules.EvaluateProperties(fields, values);
    EXPECT_EQ("Mode.High=C Mode.Low=5", values.ToString(0));
}

TEST_F(MessageProperties, UnresolvableValueIsLoggedAndRefused)
{
    // Rules run in the order added, so First is set before Broken fails and Never is not reached.
    rules.Add("First", "01");
    rules.Add("Broken", "Nowhere");
    rules.Add("Never", "02");
    LogCapture log;
    try {
        rules.EvaluateProperties(fields, values);
        FAIL();
    } catch (const ArgumentException& e) {
        // The thrown message is generic; what failed is told only by the EVAL log line.
        EXPECT_EQ("Argument value does not fall within the expected range.", e.Message());
    }
    EXPECT_TRUE(log.Contains("EVAL: Property='Broken' TemplateValue='Nowhere' FAILED ... TemplateValue 'Nowhere' is not a number or existing property."));
    // The rules before the failing one have left their values.
    EXPECT_EQ(1, values.Value("First"));
    EXPECT_FALSE(values.ContainsKey("Never"));
}

TEST_F(MessageProperties, MissingUsingFieldIsLoggedAndRefused)
{
    // A Using field missing from the field list fails the rule the same way, and the log line
    // names the context and the field.
    rules.Add("Mode", "01", Context::Send, "", "", "NoSuchField");
    LogCapture log;
    EXPECT_THROW(rules.EvaluateProperties(fields, values, Context::Send, NameSet()), ArgumentException);
    EXPECT_TRUE(log.Contains("EVAL: Property='Mode' TemplateValue='01' Context='Send' Using='NoSuchField' FAILED ... Field 'NoSuchField' not found."));
}

TEST_F(MessageProperties, FunctionCallsComputeFromArguments)
{
    // Worked: Checksum of 2E, 00 and 01 is 0x100 minus their sum 0x2F, which is 0xD1; Bits(B4, 4,
    // 4) takes four bits from bit 4 of 1011 0100, giving 0xB; Integer joins 12 and 34 as bytes
    // into 0x1234.
    values.Value("Cmd1", 0x2E);
    values.Value("Cmd2", 0);
    values.Value("Data1", 0xB4);
    values.Value("Add", 1);  // an argument that reads as a number is one, whatever the properties say
    rules.Add("Data14", "Checksum(Cmd1, Cmd2, 01)");
    rules.Add("Level", "Bits(Data1, 4, 4)");
    rules.Add("Spaced", "  Integer( 12 ,, 34 )  ");  // empty arguments are dropped
    rules.Add("Literal", "Integer(Add)");
    rules.EvaluateProperties(fields, values);
    EXPECT_EQ(0xD1, values.Value("Data14"));
    EXPECT_EQ(0xB, values.Value("Level"));
    EXPECT_EQ(0x1234, values.Value("Spaced"));
    EXPECT_EQ(0xADD, values.Value("Literal"));
}

TEST_F(MessageProperties, FunctionFailuresAreReportedByKind)
{
    {
        // An unknown function name escapes as an unwrapped KeyNotFoundException and leaves no
        // function-error log line.
        ZevraMessagePropertyList unknown;
        unknown.Add("X", "Foo(1)");
        LogCapture log;
        try {
            unknown.EvaluateProperties(fields, values);
            FAIL();
        } catch (const KeyNotFoundException& e) {
            EXPECT_EQ("Key 'Foo' not found.", e.Message());
        }
        EXPECT_FALSE(log.Contains("Error calling function"));
    }
    {
        ZevraMessagePropertyList failing;
        // An error inside a known function is logged with that function's own message and rethrown
        // as the generic ArgumentException.
        failing.Add("X", "Divide(1, 0)", Context::Send);
        LogCapture log;
        try {
            failing.EvaluateProperties(fields, values, Context::Send, NameSet());
            FAIL();
        } catch (const ArgumentException& e) {
            EXPECT_EQ("Argument value does not fall within the expected range.", e.Message());
        }
        EXPECT_TRUE(log.Contains("EVAL: Property='X' TemplateValue='Divide(1, 0)' Context='Send' FAILED ... Error calling function 'Divide'.\n"
                                 "Argument value for parameter '1' does not fall within the expected range. Division by zero."));
    }
    {
        ZevraMessagePropertyList badArgument;
        // The argument is reported by position counted from zero, so the second argument, Missing,
        // is parameter 1.
        badArgument.Add("X", "Add(1, Missing)");
        LogCapture log;
        EXPECT_THROW(badArgument.EvaluateProperties(fields, values), ArgumentException);
        EXPECT_TRUE(log.Contains("FAILED ... Parameter 1 of function call to 'Add' within TemplateValue 'Add(1, Missing)' is not a number or existing property."));
    }
}

TEST_F(MessageProperties, FinalRulesRunAfterAllOthers)
{
    // Sum is marked final, so although it is added first it runs after the others and sees First
    // already overwritten: 5 + 2 = 7.
    rules.Add("Sum", "Add(First, Second)", Context::Default, "", "", "", true);
    rules.Add("First", "1");
    rules.Add("Second", "2");
    rules.Add("First", "5");  // a later rule of the same name overwrites
    rules.EvaluateProperties(fields, values);
    EXPECT_EQ(7, values.Value("Sum"));
}

TEST_F(MessageProperties, ContextSelectsTheRulesOfOnePhase)
{
    // Given a context, only that context's rules run, while the form without one runs all three;
    // ToString(0) prints each value as two hex digits.
    rules.Add("S", "1", Context::Send);
    rules.Add("K", "2", Context::Ack);
    rules.Add("R", "3", Context::Receive);
    {
        ZevraPropertyList ack;
        rules.EvaluateProperties(fields, ack, Context::Ack, NameSet());
        EXPECT_EQ("K=02", ack.ToString(0));
    }
    ZevraPropertyList all;
    rules.EvaluateProperties(fields, all);
    EXPECT_EQ("K=02 R=03 S=01", all.ToString(0));
}

TEST_F(MessageProperties, BehaviorRulesRunOnlyForTheirBehavior)
{
    rules.Add("Plain", "1", Context::Send);
    rules.Add("Dimmer", "2", Context::Send, "Dimmable");
    {
        ZevraPropertyList result;
        // Behavior names match without regard to case, so 'dimmable' selects the Dimmable rule,
        // while an unrelated behavior set leaves only the plain rule.
        rules.EvaluateProperties(fields, result, Context::Send, NameSet{"dimmable"});
        EXPECT_EQ("Dimmer=02 Plain=01", result.ToString(0));
    }
    {
        ZevraPropertyList result;
        rules.EvaluateProperties(fields, result, Context::Send, NameSet{"Switched"});
        EXPECT_EQ("Plain=01", result.ToString(0));
    }
    ZevraPropertyList result;
    rules.EvaluateProperties(fields, result);  // the loader's form never runs behavior rules
    EXPECT_EQ("Plain=01", result.ToString(0));
}

TEST_F(MessageProperties, ConditionsSkipRulesAndTheirErrorsEscape)
{
    values.Value("LinkType", 1);
    // Both rules target Data6, and only the one whose condition holds runs.
    rules.Add("Data6", "E2", Context::Default, "", "LinkType=1");
    rules.Add("Data6", "A2", Context::Default, "", "LinkType=0");
    rules.EvaluateProperties(fields, values);
    EXPECT_EQ(0xE2, values.Value("Data6"));

    ZevraMessagePropertyList broken;
    // A condition naming an unknown property throws FormatException out of EvaluateProperties, not
    // the generic ArgumentException, after the evaluator logs its error.
    broken.Add("X", "1", Context::Default, "", "Unknown=1");
    LogCapture log;
    EXPECT_THROW(broken.EvaluateProperties(fields, values), FormatException);
    EXPECT_TRUE(log.Contains("ERROR: Failed to evalute expression 'Unknown=1'."));
}

TEST_F(MessageProperties, ReadOnlyTargetsPassThroughUnchanged)
{
    // Device.Checksum is defined read-only, so writing it, whether from a plain value or from a
    // function result, throws ReadOnlyPropertyException unwrapped.
    values.DefineValue("Device.Checksum", 1, true);
    rules.Add("Device.Checksum", "0");
    EXPECT_THROW(rules.EvaluateProperties(fields, values), ReadOnlyPropertyException);
    ZevraMessagePropertyList function;
    function.Add("Device.Checksum", "Add(0, 0)");
    EXPECT_THROW(function.EvaluateProperties(fields, values), ReadOnlyPropertyException);
}

TEST_F(MessageProperties, PhasedEvaluationTracesOldAndNewValues)
{
    values.Value("OnLevel", 0x10);
    rules.Add("OnLevel", "FF", Context::Send);
    rules.Add("Fresh", "#300", Context::Send, "Dimmable", "OnLevel=10");
    rules.Add("Mode", "21", Context::Send, "", "", "Flags");
    LogCapture log;
    // The form with a context and behaviors writes an EVAL trace for each rule that runs, with old
    // and new values, or with the split subfields for a Using rule.
    rules.EvaluateProperties(fields, values, Context::Send, NameSet{"Dimmable"});
    EXPECT_TRUE(log.Contains("EVAL: Property='OnLevel' TemplateValue='FF' Context='Send' OldValue=10 NewValue=FF "));
    EXPECT_FALSE(log.Contains("Property='Fresh'"));  // its condition saw the new OnLevel
    EXPECT_TRUE(log.Contains("EVAL: Property='Mode' TemplateValue='21' Context='Send' Using='Flags' ...\n  Mode.High=2\n  Mode.Low=1"));

    ZevraPropertyList quiet;
    LogCapture none;
    // The form without a context writes no EVAL lines.
    rules.EvaluateProperties(fields, quiet);
    EXPECT_FALSE(none.Contains("EVAL"));
}

// A function call is split once, when the rule is made; a rule made by expanding a
// group's arguments calls with the expanded ones.
TEST(MessagePropertyCopy, ExpandedFunctionCallsUseTheirOwnArguments)
{
    ZevraMessagePropertyList sum, plain;
    // Worked: %1 and %2 become Level and 3, so Sum is 0x10 + 3 = 0x13; Plain's value becomes
    // Integer(2, 1), which joins 02 and 01 into 0x0201.
    sum.Add("Sum", "Add(%1, %2)");
    plain.Add("Plain", "%1");
    ZevraMessagePropertyList copy;
    copy.CopyFromExpand(sum, {"Level", "3"}, Context::Send);
    copy.CopyFromExpand(plain, {"Integer(2, 1)"}, Context::Send);  // a value that only now is a call

    ZevraPropertyList values;
    values.Value("Level", 0x10);
    copy.EvaluateProperties(ZevraFieldList::Null(), values);
    EXPECT_EQ(0x13, values.Value("Sum"));
    EXPECT_EQ(0x0201, values.Value("Plain"));
}

TEST(MessagePropertyCopy, ExpandsArgumentsAndAssignsContexts)
{
    ZevraMessagePropertyList group;
    group.Add("Cmd%1", "%1", Context::Default, "B", "Level<%2");
    group.Add("Kept", "%2", Context::Ack);

    ZevraMessagePropertyList copy;
    // Each %n in name, value and condition is replaced by the nth argument; a Default context
    // takes the context given to the copy, while Ack is kept.
    copy.CopyFromExpand(group, {"FF", "1E"}, Context::Send);
    ASSERT_EQ(2, copy.Count());
    const auto& first = copy.AllRules()[0];
    EXPECT_EQ("CmdFF", first.name);
    EXPECT_EQ("FF", first.value);
    EXPECT_EQ("Level<1E", first.condition);
    EXPECT_EQ(Context::Send, first.context);
    EXPECT_EQ("B", first.behavior);
    EXPECT_EQ(Context::Ack, copy.AllRules()[1].context);
    EXPECT_EQ("1E", copy.AllRules()[1].value);

    ZevraMessagePropertyList plain;
    // CopyFrom keeps the text as it is, %1 included, and names here are looked up with case
    // mattering.
    plain.CopyFrom(group, Context::Default);
    EXPECT_EQ("%1", plain.AllRules()[0].value);
    EXPECT_EQ(Context::Default, plain.AllRules()[0].context);
    EXPECT_TRUE(plain.ContainsKey("Cmd%1"));
    EXPECT_FALSE(plain.ContainsKey("cmd%1"));

    try {
        // An empty name is refused with ArgumentNullException.
        plain.Add("", "1");
        FAIL();
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ("Argument value 'name' cannot be null.", e.Message());
    }
}

}
