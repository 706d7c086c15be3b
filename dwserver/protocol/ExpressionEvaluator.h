#pragma once
// The condition language of receive templates, message properties and "ReceiveUntil":
// comparisons of names and hexadecimal numbers joined by "and"/"or", with parentheses.
#include <functional>
#include <map>
#include <string>

#include "common/iless.h"

namespace Zevra {

class ExpressionEvaluator {
public:
    using Values = std::map<std::string, int, iless>;
    // Finds a name's value; false when the name is unknown.
    using Lookup = std::function<bool(const std::string& name, int& value)>;

    // 0 or 1. A malformed expression is logged and its FormatException rethrown.
    static int Evaluate(const std::string& expression, const Values& values);
    // The same over any table of names; property lists use it to avoid a copy.
    static int Evaluate(const std::string& expression, const Lookup& lookup);
};

}
