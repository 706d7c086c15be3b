/*
 * Drives the expression evaluator over a fixed table of property values and checks both results
 * and errors. Names are resolved against that table without regard to case, literals on both sides
 * are read as hexadecimal, and 'and' and 'or' are taken left to right at equal precedence.
 * Malformed input must raise a FormatException with an exact message and leave exactly one ERROR
 * line in the log. The last test runs the same kind of condition through a property list's own
 * values.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ExpressionEvaluator.h"
#include "dwserver/protocol/ZevraPropertyList.h"
#include "tests/protocol/ProtocolTestSupport.h"

using namespace Zevra;

namespace {

// Every case shares these values; FF names a property so a name that also reads as a number can be
// tested, and Neg holds -1 for the signed comparison.
const ExpressionEvaluator::Values values = {{"Cmd1", 0x11}, {"MessageFlags.Ack", 1}, {"A", 1}, {"B", 0}, {"C", 0},
                                            {"Level", 0x20}, {"FF", 3},  {"Neg", -1}};

TEST(Expression, EvaluatesComparisonsLogicAndParentheses)
{
    // Worked: 'A=1 or B=2 and C=3' reads as (1 or 0) and 0, giving 0, while 'A=0 and B=0 or C=0'
    // reads as (0 and 1) or 1, giving 1; quoted values are hexadecimal too, so Cmd1='1F' compares
    // 0x11 with 0x1F.
    const struct {
        const char* expression;
        int result;
    } cases[] = {
        {"1", 1},
        {"  0  ", 0},
        {"Cmd1=11", 1},
        {"cmd1 = 11", 1},  // names ignore case
        {"Cmd1!=11", 0},
        {"Cmd1<12", 1},
        {"Cmd1<=11", 1},
        {"Cmd1>11", 0},
        {"Cmd1>=12", 0},
        {"Cmd1 > 0F and MessageFlags.Ack = 0", 0},
        {"(Cmd1=12) or (MessageFlags.Ack=1)", 1},
        {"((Cmd1=11))", 1},
        {"(Cmd1=11) and ((A=1) or (B=1))", 1},
        {"A=1 or B=2 and C=3", 0},  // left to right, equal precedence
        {"A=0 and B=0 or C=0", 1},
        {"A=1 and B=0 and C=0 and Cmd1=11", 1},
        {"Cmd1='11'", 1},
        {"Cmd1='1F'", 0},
        {"Level='20'", 1},
        {"FF=3", 1},      // a property named like a number wins
        {"FE=254", 0},    // both sides are hexadecimal: FE is 0xFE, 254 is 0x254
        {"Neg<0", 1},     // signed comparison
        {"Level>1F", 1},
        {"1 and 0", 0},
        {"1 or 0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(c.result, ExpressionEvaluator::Evaluate(c.expression, values));
    }
}

TEST(Expression, ReportsMalformedExpressionsWithExactMessages)
{
    // '2' alone is refused though '1' and '0' are accepted, the '#' decimal prefix is not taken
    // here, and a name missing from the values gets its own message even when it sits after an
    // 'and'.
    const struct {
        const char* expression;
        const char* message;
    } cases[] = {
        {"(Cmd1=11", "Mismatched parentheses in expression."},
        {"((A=1)", "Mismatched parentheses in expression."},
        {"", "Invalid expression."},
        {"x", "Invalid expression."},
        {"2", "Invalid expression."},
        {"Level>=#10", "Invalid expression."},
        {"A=1 AND B=0", "Invalid expression."},  // operator words are lower case only
        {"Cmd1==11", "Invalid comparison operator in expression."},
        {"Cmd1=>11", "Invalid comparison operator in expression."},
        {"Cmd1=!11", "Invalid comparison operator in expression."},
        {"Cmd3=1", "Unable to resolve 'Cmd3' in expression."},
        {"Cmd1='xyz'", "Invalid value in expression."},
        {"Cmd1='123456789'", "Invalid value in expression."},
        {"Cmd1=1G", "Invalid value in expression."},
        {"Cmd1=.5", "Invalid value in expression."},
        {"_x=1", "Invalid value in expression."},
        {"A=1 and Cmd3=2", "Unable to resolve 'Cmd3' in expression."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // A fresh capture for each case lets the count below see only this expression's log.
        LogCapture log;
        // Only a FormatException is caught, so any other exception type fails the case.
        try {
            ExpressionEvaluator::Evaluate(c.expression, values);
            FAIL() << "no exception";
        } catch (const FormatException& e) {
            EXPECT_EQ(c.message, e.Message());
        }
        // Logged once, however deep the error sat.
        EXPECT_EQ(1, log.Count("ERROR: Failed to evalute expression '" + std::string(c.expression) + "'.\n" + c.message));
    }
}

TEST(Expression, PropertyListConditionsSeeTheListsValues)
{
    // EvaluateCondition resolves names in the list's own values without regard to case, and a name
    // not in the list throws FormatException just as with a plain value table.
    ZevraPropertyList list;
    list.Value("Cmd1", 0x11);
    list.Value("MessageFlags.Broadcast", 1);
    EXPECT_EQ(1, list.EvaluateCondition("CMD1=11 and MessageFlags.Broadcast=1"));
    EXPECT_EQ(0, list.EvaluateCondition("Cmd1=12"));
    EXPECT_THROW(list.EvaluateCondition("Cmd2=0"), FormatException);
}

}
