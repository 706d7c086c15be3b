#pragma once
// Reading numbers out of rule documents, where every count and id is a JSON number.
#include <string>

#include "common/json/json.h"

namespace RuleJson {

// The integer part, held to the int range: a document may say 1e300.
int IntegerPart(double value);

// The integer part of member "id" when it is a number above 0.
bool TryGetRuleId(const json_object_node& rule, int& id);

// The integer part of a number member; a missing or non-number member throws
// json_invalid_cast_exception.
int GetInteger(const json_object_node& object, const std::string& name);

// The integer part of a number member, or fallback when it is missing or no number.
int GetInteger(const json_object_node& object, const std::string& name, int fallback);

}
