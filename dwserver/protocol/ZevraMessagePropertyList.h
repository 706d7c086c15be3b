#pragma once
// The rules that the definition file attaches to templates and property groups: each
// computes one property from a number, another property, a field or a function call,
// in a command phase, for a behavior, under a condition, optionally split into a
// field's subfields.
#include <string>
#include <vector>

#include "dwserver/protocol/CompiledCondition.h"
#include "common/iless.h"
#include "dwserver/protocol/ZevraEnums.h"

namespace Zevra {

class ZevraFieldList;
class ZevraPropertyList;

class ZevraMessagePropertyList {
public:
    struct MessageProperty {
        std::string name;
        std::string value;
        ZevraMessagePropertyContext context = ZevraMessagePropertyContext::Default;
        std::string behavior;
        std::string usingField;
        std::string condition;
        CompiledCondition compiledCondition;  // condition, parsed when the rule is added
        bool isFinal = false;
        // value as a function call, split when the rule is added: the name and the
        // non-empty arguments, trimmed.
        bool isFunction = false;
        std::string function;
        std::vector<std::string> arguments;
    };
    using Rules = std::vector<MessageProperty>;

    void Add(const std::string& name, const std::string& value, ZevraMessagePropertyContext context = ZevraMessagePropertyContext::Default,
             const std::string& behavior = std::string(), const std::string& condition = std::string(),
             const std::string& usingField = std::string(), bool isFinal = false);
    // A rule of exactly that name (case respected).
    bool ContainsKey(const std::string& name) const;
    int Count() const { return static_cast<int>(rules_.size()); }
    const Rules& AllRules() const { return rules_; }

    void CopyFrom(const ZevraMessagePropertyList& other, ZevraMessagePropertyContext context);
    // Appends copies of other's rules; "%1", "%2", ... in name, value and condition
    // become the arguments. A rule without a context of its own takes context.
    void CopyFromExpand(const ZevraMessagePropertyList& other, const std::vector<std::string>& arguments,
                        ZevraMessagePropertyContext context);

    // Runs the rules without a behavior, of every context, without logging.
    void EvaluateProperties(const ZevraFieldList& fields, ZevraPropertyList& values) const;
    // Runs the rules of context (all of them for Default) whose behavior is in behaviors;
    // final rules after all others. A failing rule throws ArgumentException (logged).
    void EvaluateProperties(const ZevraFieldList& fields, ZevraPropertyList& values, ZevraMessagePropertyContext context,
                            const NameSet& behaviors) const;

    static std::string ItemInfo(const MessageProperty& rule, ZevraMessagePropertyContext context);

private:
    static void ParseValue(MessageProperty& rule);
    void EvaluateRule(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                      ZevraMessagePropertyContext context) const;
    // false when the rule's value is no function call.
    bool EvaluateFunction(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                          ZevraMessagePropertyContext context) const;
    void EvaluateProperty(const MessageProperty& rule, const ZevraFieldList& fields, ZevraPropertyList& values,
                          ZevraMessagePropertyContext context) const;

    Rules rules_;
};

}
