/*
 * Holds an ordered list of property rules and runs them to compute properties from numbers, other
 * properties, assembled fields or function calls. Add and CopyFromExpand compile each rule's
 * condition and split its value into a function call once, when the rule is stored.
 * EvaluateProperties runs non-final rules and then final ones in insertion order, filtered by
 * context, behavior and condition. EvaluateRule then hands each rule to EvaluateFunction or
 * EvaluateProperty, which read operands through ResolveValue and write into the shared
 * ZevraPropertyList. A failing rule logs a line that starts with ItemInfo and throws
 * ArgumentException.
 */
#include "dwserver/protocol/ZevraMessagePropertyList.h"

#include <algorithm>

#include <boost/format.hpp>

#include "common/Exception.h"
#include "common/Log.h"
#include "common/Utilities.h"
#include "dwserver/protocol/ZevraConfigFunctions.h"
#include "dwserver/protocol/ZevraFieldList.h"
#include "dwserver/protocol/ZevraPropertyList.h"

namespace Zevra {

namespace {
// A key without a dot is returned whole, because find gives npos and substr then takes everything:
// "Dev.Addr" gives "Dev", "Mode" gives "Mode".
std::string BaseName(const std::string& key) { return key.substr(0, key.find('.')); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// "Name(arguments)" with the name running up to the last "(" that a final ")"
// follows; false when the text is no function call.
bool SplitFunctionCall(const std::string& text, std::string& name, std::string& arguments)
{
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1])) --end;
    // The end < 2 test keeps end - 2 valid below; a lone ")" is rejected here.
    if (end == begin || text[end - 1] != ')' || end < 2) return false;
    // Searching back from the character before the final ")" finds the last "(": "  Max(A, 3) "
    // gives name "Max" and arguments "A, 3".
    const size_t open = text.rfind('(', end - 2);
    if (open == std::string::npos || open < begin) return false;
    name = text.substr(begin, open - begin);
    // The arguments are the raw text between that "(" and the final ")", and they are split on
    // commas later by ParseValue.
    arguments = text.substr(open + 1, end - 1 - (open + 1));
    return true;
}

// A number, else a property, else a field assembled from its subfield properties.
bool ResolveValue(const std::string& text, const ZevraFieldList& fields, const ZevraPropertyList& values, int& value)
{
    // The order decides ties: a number wins, then a property of exactly that key, and only then a
    // field.
    if (Utilities::TryParseNumber(text, value)) return true;
    if (values.TryValue(text, value)) return true;
    const ZevraField* field = fields.Find(text);
    // A field counts only when the field list defines it and values hold at least one "text."
    // subfield key, from which ToInt assembles the value.
    if (field && values.ContainsField(text)) {
        value = field->ToInt(values);
        return true;
    }
    return false;
}
}

void ZevraMessagePropertyList::Add(const std::string& name, const std::string& value, ZevraMessagePropertyContext context,
                                   const std::string& behavior, const std::string& condition, const std::string& usingField,
                                   bool isFinal)
{
    // An empty name is rejected before anything is stored.
    if (name.empty()) throw ArgumentNullException("name");
    MessageProperty rule;
    rule.name = name;
    rule.value = value;
    rule.context = context;
    rule.behavior = behavior;
    rule.usingField = usingField;
    rule.condition = condition;
    // The condition is compiled once here, so EvaluateProperties does not reparse it on each run.
    rule.compiledCondition = CompiledCondition(condition);
    rule.isFinal = isFinal;
    ParseValue(rule);
    // Duplicate names are kept; when they run in order, the later rule overwrites the earlier
    // value.
    rules_.push_back(std::move(rule));
}

bool ZevraMessagePropertyList::ContainsKey(const std::string& name) const
{
    for (const auto& rule : rules_)
        if (rule.name == name) return true;
    return false;
}

void ZevraMessagePropertyList::ParseValue(MessageProperty& rule)
{
    std::string argumentText;
    // Clearing first matters when CopyFromExpand reparses an expanded value, so no stale function
    // or arguments survive.
    rule.function.clear();
    rule.arguments.clear();
    rule.isFunction = SplitFunctionCall(rule.value, rule.function, argumentText);
    if (!rule.isFunction) return;
    Utilities::Split(argumentText, ',', rule.arguments);
    // Empty pieces are dropped, so "F()" has no arguments and "F(a,,b)" has two, provided Split
    // yields an empty string for the gap.
    rule.arguments.erase(std::remove(rule.arguments.begin(), rule.arguments.end(), std::string()), rule.arguments.end());
}

void ZevraMessagePropertyList::CopyFrom(const ZevraMessagePropertyList& other, ZevraMessagePropertyContext context)
{
    // With no arguments, the rules are copied verbatim except for the context they take.
    CopyFromExpand(other, {}, context);
}

void ZevraMessagePropertyList::CopyFromExpand(const ZevraMessagePropertyList& other, const std::vector<std::string>& arguments,
                                              ZevraMessagePropertyContext context)
{
    const Rules source = other.rules_;  // other may be this list
    for (MessageProperty rule : source) {
        // Only rules without a context of their own adopt the given one; a rule that already names
        // a phase keeps it.
        if (rule.context == ZevraMessagePropertyContext::Default) rule.context = context;
        if (!arguments.empty()) {
            rule.name = Utilities::ExpandKeys(rule.name, arguments);
            rule.value = Utilities::ExpandKeys(rule.value, arguments);
            rule.condition = Utilities::ExpandKeys(rule.condition, arguments);
            // The expanded condition text must be recompiled, or the rule would still test the
            // unexpanded condition.
            rule.compiledCondition = CompiledCondition(rule.condition);
            ParseValue(rule);
        }
        rules_.push_back(std::move(rule));
    }
}

void ZevraMessagePropertyList::EvaluateProperties(const ZevraFieldList& fields, ZevraPropertyList& values) const
{
    // Default context admits every rule, while the empty behavior set admits only rules without a
    // behavior.
    EvaluateProperties(fields, values, ZevraMessagePropertyContext::Default, NameSet());
}

void ZevraMessagePropertyList::EvaluateProperties(const ZevraFieldList& fields, ZevraPropertyList& values,
                                                  ZevraMessagePropertyContext context, const NameSet& behaviors) const
{
    // The final pass sees everything the non-final rules wrote, whatever order the two kinds were
    // added in.
    for (bool finalPass : {false, true}) {
        for (const auto& rule : rules_) {
            if (rule.isFinal != finalPass) continue;
            if (context != ZevraMessagePropertyContext::Default && context != rule.context) continue;
            if (!rule.behavior.empty() && !behaviors.count(rule.behavior)) continue;
            // Conditions read values as they stand at this point, so an earlier rule in the same
            // pass can switch a later one on or off.
            if (!rule.condition.empty() && !values.EvaluateCondition(rule.compiledCondition)) continue;
            EvaluateRule(rule, fields, values, context);
        }
    }
}

void ZevraMessagePropertyList::EvaluateRule(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                                            ZevraMessagePropertyContext context) const
{
    // Only command steps are traced; loading the definition evaluates silently. The
    // values before the rule are kept only for that trace.
    const bool trace = context != ZevraMessagePropertyContext::Default && Log::dwserver_log_mode;
    const bool existed = trace && values.ContainsKey(rule.name);
    const int oldValue = existed ? values.Value(rule.name) : 0;

    ZevraPropertyList captured;
    if (!rule.usingField.empty()) {
        // The field is checked whether or not tracing is on, and the check throws before any value
        // is written.
        if (!fields.Find(rule.usingField)) {
            Log::Write(Log::Error, (boost::format("%sFAILED ... Field '%s' not found.") % ItemInfo(rule, context) % rule.usingField).str());
            throw ArgumentException();
        }
        if (trace) {
            // Only entries under the rule's base name are kept for the before/after log.
            captured = values;
            captured.Filter(BaseName(rule.name));
        }
    }

    // A function value is evaluated as a call; any other value is resolved as a number, property
    // or field.
    if (!EvaluateFunction(rule, fields, values, context)) EvaluateProperty(rule, fields, values, context);

    if (!trace) return;
    const std::string info = ItemInfo(rule, context);
    if (rule.usingField.empty()) {
        const std::string before = existed ? Utilities::FormatInt(oldValue) : "(none)";
        const std::string after = values.ContainsKey(rule.name) ? Utilities::FormatInt(values.Value(rule.name)) : "(none)";
        Log::Write((boost::format("%sOldValue=%s NewValue=%s ") % info % before % after).str());
        return;
    }
    ZevraPropertyList current = values;
    current.Filter(BaseName(rule.name));
    // When nothing existed under the base name beforehand, only the new entries are logged.
    if (!captured.Empty())
        Log::Write((boost::format("%s...\nOld:\n%s\nNew:\n%s") % info % captured.ToString(1) % current.ToString(1)).str());
    else
        Log::Write((boost::format("%s...\n%s") % info % current.ToString(1)).str());
}

bool ZevraMessagePropertyList::EvaluateFunction(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                                                ZevraMessagePropertyContext context) const
{
    if (!rule.isFunction) return false;
    const std::string& name = rule.function;

    ZevraConfigFunctions::Arguments arguments;
    for (const auto& piece : rule.arguments) {
        int value;
        if (!ResolveValue(piece, fields, values, value)) {
            // arguments.size() is the zero-based position of the failing piece, because successful
            // values are pushed only after this check: a failing third argument reports 2.
            Log::Write(Log::Error, (boost::format("%sFAILED ... Parameter %d of function call to '%s' within TemplateValue '%s' is "
                                                  "not a number or existing property.") %
                                    ItemInfo(rule, context) % arguments.size() % name % rule.value)
                                       .str());
            throw ArgumentException();
        }
        arguments.push_back(value);
    }

    try {
        // A function result is always stored directly under the rule's name; usingField plays no
        // part here.
        values.Value(rule.name, ZevraConfigFunctions::Function(name, arguments));
    } catch (const ArgumentException& e) {
        Log::Write(Log::Error,
                   (boost::format("%sFAILED ... Error calling function '%s'.\n%s") % ItemInfo(rule, context) % name % e.Message()).str());
        throw ArgumentException();
    }
    return true;
}

void ZevraMessagePropertyList::EvaluateProperty(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                                                ZevraMessagePropertyContext context) const
{
    int value;
    if (!ResolveValue(rule.value, fields, values, value)) {
        Log::Write(Log::Error, (boost::format("%sFAILED ... TemplateValue '%s' is not a number or existing property.") %
                                ItemInfo(rule, context) % rule.value)
                                   .str());
        throw ArgumentException();
    }
    // With usingField set, the named field's ToProperties writes the value out under the rule's
    // name instead of storing one integer.
    if (rule.usingField.empty())
        values.Value(rule.name, value);
    else
        fields.Field(rule.usingField).ToProperties(value, values, rule.name);
}

std::string ZevraMessagePropertyList::ItemInfo(const MessageProperty& rule, ZevraMessagePropertyContext context)
{
    // Builds the prefix of every evaluation log line; only attributes that are set are appended,
    // each ending in a space so the message can follow.
    std::string info = (boost::format("EVAL: Property='%s' TemplateValue='%s' ") % rule.name % rule.value).str();
    if (context != ZevraMessagePropertyContext::Default)
        info += (boost::format("Context='%s' ") % ZevraMessagePropertyContextEnumConverter.ToString(context)).str();
    if (!rule.behavior.empty()) info += (boost::format("Behavior='%s' ") % rule.behavior).str();
    if (!rule.condition.empty()) info += (boost::format("Condition='%s' ") % rule.condition).str();
    if (!rule.usingField.empty()) info += (boost::format("Using='%s' ") % rule.usingField).str();
    return info;
}

}
