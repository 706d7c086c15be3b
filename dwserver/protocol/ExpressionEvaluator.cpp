#include "dwserver/protocol/ExpressionEvaluator.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"

namespace Zevra {

namespace {
const boost::regex logicalExpressionTemplate(
    "^\\s*(?<LEFT>(([A-Za-z0-9._']+)\\s*([=<>!]+)\\s*([A-Za-z0-9._']+))|[01])\\s*(?<OPERATOR>and|or)\\s*"
    "(?<RIGHT>(([A-Za-z0-9._']+)\\s*([=<>!]+)\\s*([A-Za-z0-9._']+))|[01])",
    boost::regex::perl);
const boost::regex compareExpressionTemplate(
    "^\\s*(?<LEFT>[A-Za-z0-9._']+)\\s*(?'OPERATOR'[=<>!]+)\\s*(?<RIGHT>[A-Za-z0-9._']+)\\s*$", boost::regex::perl);
const boost::regex booleanExpressionTemplate("^\\s*(?<BOOLEAN>[01])\\s*$", boost::regex::perl);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text evaluator; Evaluate wraps it so an error is logged once, not per level.
class Parser {
public:
    explicit Parser(const ExpressionEvaluator::Lookup& lookup) : lookup_(lookup) {}

    bool ParseComplexExpression(std::string text) const
    {
        for (;;) {
            size_t open, close;
            if (!FindComplexExpression(text, open, close)) return ParseSimpleExpression(text);
            const bool inner = ParseComplexExpression(text.substr(open + 1, close - open - 1));
            if (open == 0 && close == text.size() - 1) return inner;
            text = (boost::format("%s%d%s") % text.substr(0, open) % (inner ? 1 : 0) % text.substr(close + 1)).str();
        }
    }

private:
    // The first "(" and its matching ")"; false when there is no "(".
    static bool FindComplexExpression(const std::string& text, size_t& open, size_t& close)
    {
        open = text.find('(');
        if (open == std::string::npos) return false;
        int depth = 1;
        for (size_t i = open + 1; i < text.size(); ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')' && --depth == 0) {
                close = i;
                return true;
            }
        }
        throw FormatException("Mismatched parentheses in expression.");
    }

    bool ParseSimpleExpression(const std::string& text) const
    {
        boost::smatch match;
        if (boost::regex_search(text, match, logicalExpressionTemplate, boost::match_continuous)) {
            const bool left = ParseSimpleExpression(match["LEFT"].str());
            const bool right = ParseSimpleExpression(match["RIGHT"].str());
            const std::string op = match["OPERATOR"].str();
            bool result;
            if (op == "and")
                result = left && right;
            else if (op == "or")
                result = left || right;
            else
                throw FormatException("Invalid logical operator in expression.");
            const size_t length = static_cast<size_t>(match.length(0));
            if (length < text.size())
                return ParseSimpleExpression((boost::format("%d%s") % (result ? 1 : 0) % text.substr(length)).str());
            return result;
        }
        if (boost::regex_match(text, match, compareExpressionTemplate)) {
            const int left = EvaluateValue(match["LEFT"].str());
            const int right = EvaluateValue(match["RIGHT"].str());
            const std::string op = match["OPERATOR"].str();
            if (op == "=") return left == right;
            if (op == "!=") return left != right;
            if (op == "<") return left < right;
            if (op == "<=") return left <= right;
            if (op == ">") return left > right;
            if (op == ">=") return left >= right;
            throw FormatException("Invalid comparison operator in expression.");
        }
        if (boost::regex_match(text, match, booleanExpressionTemplate)) return match["BOOLEAN"].str() == "1";
        throw FormatException("Invalid expression.");
    }

    int EvaluateValue(const std::string& text) const
    {
        int value = 0;
        if (text.empty()) throw FormatException("Invalid value in expression.");
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
            if (!Utilities::TryParseHex(text.substr(1, text.size() - 2), value))
                throw FormatException("Invalid value in expression.");
            return value;
        }
        if (IsDigit(text[0])) {
            if (!Utilities::TryParseHex(text, value)) throw FormatException("Invalid value in expression.");
            return value;
        }
        if (IsLetter(text[0])) {
            if (lookup_(text, value)) return value;
            if (Utilities::TryParseHex(text, value)) return value;
            throw FormatException((boost::format("Unable to resolve '%s' in expression.") % text).str());
        }
        throw FormatException("Invalid value in expression.");
    }

    const ExpressionEvaluator::Lookup& lookup_;
};
}

int ExpressionEvaluator::Evaluate(const std::string& expression, const Values& values)
{
    return Evaluate(expression, [&values](const std::string& name, int& value) {
        auto it = values.find(name);
        if (it == values.end()) return false;
        value = it->second;
        return true;
    });
}

int ExpressionEvaluator::Evaluate(const std::string& expression, const Lookup& lookup)
{
    try {
        return Parser(lookup).ParseComplexExpression(expression) ? 1 : 0;
    } catch (const FormatException& e) {
        Log::Write(Log::Error, (boost::format("ERROR: Failed to evalute expression '%s'.\n%s") % expression % e.Message()).str());
        throw;
    }
}

}
