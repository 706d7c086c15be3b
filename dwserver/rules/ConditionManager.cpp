/*
 * Evaluates an expression recursively. An object goes to the handler for its "type". An array is
 * read left to right as operands joined by "and" or "or", each of which may be preceded by "not".
 * Validate runs the same walk with validating_ set, so handlers check instead of evaluate, nothing
 * short-circuits, and a caught error becomes false.
 */
#include "dwserver/rules/ConditionManager.h"

#include "common/Exception.h"
#include "common/iless.h"

bool ConditionManager::Evaluate(json_node& expression)
{
    if (expression.is_array()) return EvaluateArray(expression.as_array());
    if (expression.is_object()) return EvaluateObject(expression.as_object());
    throw FormatException("Invalid condition expression.");
}

bool ConditionManager::Validate(json_node& expression)
{
    struct Mode {
        bool& flag;
        // The guard clears validating_ even when Evaluate throws an exception that Validate passes
        // on.
        explicit Mode(bool& f) : flag(f) { flag = true; }
        ~Mode() { flag = false; }
    } mode(validating_);
    try {
        Evaluate(expression);
        return true;
    } catch (const ArgumentException&) {
    } catch (const FormatException&) {
    } catch (const KeyNotFoundException&) {
    } catch (const json_exception&) {
    }
    return false;
}

bool ConditionManager::EvaluateObject(json_object_node& condition)
{
    // An empty object throws a FormatException, which Validate turns into false.
    if (condition.empty()) throw FormatException();
    const auto handler = handlers_.GetHandler(condition.get_string("type"));
    if (!validating_) return handler->Evaluate(condition);
    // A condition its handler rejects makes the whole expression invalid, whatever
    // the operators around it would make of a false operand.
    if (!handler->Validate(condition)) throw FormatException("Invalid condition expression.");
    return true;
}

bool ConditionManager::EvaluateArray(json_array_node& expression)
{
    enum class Pending { None, And, Or };
    bool value = false;
    bool first = true;
    bool negate = false;
    Pending pending = Pending::None;

    for (const json_node_ptr& element : expression) {
        if (element->is_string()) {
            const std::string& word = element->as_string();
            if (iequals(word, "and") || iequals(word, "or")) {
                const bool isAnd = iequals(word, "and");
                // An operator at the start, or right after another operator, throws: ["and", a]
                // and [a, "or", "and", b] are both rejected.
                if (pending != Pending::None || first)
                    throw FormatException(isAnd ? "Mismatched and operator in condition."
                                                : "Mismatched or operator in condition.");
                pending = isAnd ? Pending::And : Pending::Or;
            } else if (iequals(word, "not")) {
                // Only one "not" per operand: [a, "and", "not", b] is accepted, but ["not", "not",
                // a] throws.
                if (negate) throw FormatException("Mismatched not operator in condition.");
                negate = true;
            } else {
                throw FormatException("Invalid condition expression.");
            }
            continue;
        }

        bool operand;
        if (element->is_object())
            operand = EvaluateObject(element->as_object());
        else if (element->is_array())
            operand = EvaluateArray(element->as_array());
        else
            throw FormatException("Invalid node type in condition.");
        if (negate) {
            operand = !operand;
            negate = false;
        }

        if (pending == Pending::And) {
            // When evaluating, "and" after a false value and "or" after a true one return at once,
            // so the rest of the array is neither run nor checked for syntax.
            if (!validating_ && !value) return false;
            value = value && operand;
        } else if (pending == Pending::Or) {
            value = value || operand;
            if (!validating_ && value) return true;
        } else if (first) {
            value = operand;
        } else {
            value = value && operand;
        }
        pending = Pending::None;
        first = false;
    }
    // A trailing "and", "or" or "not" throws.
    if (pending != Pending::None || negate) throw FormatException("Mismatched logical operator in condition.");
    // An empty array counts as true; otherwise value holds the left-to-right result.
    return expression.empty() ? true : value;
}
