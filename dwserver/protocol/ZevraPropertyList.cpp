/*
 * Stores named integers in a map that ignores letter case, each entry flagged as constant or not.
 * Value creates or updates an entry after validating the key, refusing to change a constant, while
 * DefineValue only creates one. CopyFrom merges another list under overwrite and wildcard rules,
 * and Filter prunes entries by base name. Conditions are evaluated through a lookup closure that
 * reads the map directly. ToString and FormatEntry render the entries for logs.
 */
#include "dwserver/protocol/ZevraPropertyList.h"

#include <cstdio>
#include <set>
#include <vector>

#include "common/Exception.h"
#include "common/Utilities.h"
#include "dwserver/protocol/CompiledCondition.h"
#include "dwserver/protocol/ExpressionEvaluator.h"
#include "dwserver/protocol/ZevraUtilities.h"

namespace Zevra {

namespace {
std::string BaseName(const std::string& key) { return key.substr(0, key.find('.')); }

// Address keys use the address format; dotted keys print in upper-case hex without a prefix
// ("Dev.Mode" 255 gives "Dev.Mode=FF"), and plain keys print through FormatInt.
std::string FormatEntry(const std::string& key, int value)
{
    if (ZevraUtilities::IsAddressField(key)) return key + "=" + ZevraUtilities::FormatAddress(value);
    char buffer[16];
    if (key.find('.') != std::string::npos)
        std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned int>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%s", Utilities::FormatInt(value).c_str());
    return key + "=" + buffer;
}
}

bool ZevraPropertyList::ContainsKey(const std::string& key) const
{
    // An empty key reports false without a lookup.
    return !key.empty() && items_.count(key) != 0;
}

bool ZevraPropertyList::ContainsKeys(const std::string& keys) const
{
    std::vector<std::string> names;
    Utilities::Split(keys, names);
    // An empty key text gives false rather than a vacuous true.
    if (names.empty()) return false;
    for (const auto& name : names)
        if (!ContainsKey(name)) return false;
    return true;
}

bool ZevraPropertyList::ContainsField(const std::string& name) const
{
    const std::string prefix = name + ".";
    // Keys that share the prefix without regard to case are neighbours in the map.
    for (auto it = items_.lower_bound(prefix); it != items_.end(); ++it) {
        // The map is ordered without regard to case, so the loop stops at the first key outside
        // that range: for "Addr", both "addr.x" and "Addr.y" are visited, but only "Addr.y"
        // matches exactly.
        if (it->first.size() < prefix.size() || !iequals(it->first.substr(0, prefix.size()), prefix)) break;
        if (it->first.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

bool ZevraPropertyList::ContainsProperties(const ZevraPropertyList& other) const
{
    // Keys missing here are ignored, and only values are compared, because PropertyItem's operator
    // != ignores the constant flag; an empty other gives true.
    for (const auto& entry : other.items_) {
        auto it = items_.find(entry.first);
        if (it != items_.end() && it->second != entry.second) return false;
    }
    return true;
}

int ZevraPropertyList::Value(const std::string& key) const
{
    auto it = items_.find(key);
    if (it == items_.end()) throw KeyNotFoundException(key);
    return it->second.value;
}

bool ZevraPropertyList::TryValue(const std::string& key, int& value) const
{
    auto it = items_.find(key);
    if (it == items_.end()) return false;
    value = it->second.value;
    return true;
}

void ZevraPropertyList::Value(const std::string& key, int value)
{
    ValidateKey(key);
    auto it = items_.find(key);
    if (it == items_.end()) {
        // New entries created through Value are never constant.
        items_.emplace(key, PropertyItem{value, false});
        return;
    }
    if (it->second.constant) {
        // Storing the value a constant already has modifies nothing; this lets saved
        // device facts be loaded back over the constants of their device type.
        if (it->second.value == value) return;
        // Only a different value on a constant throws; use DefineValue to create constants.
        throw ReadOnlyPropertyException(key);
    }
    it->second.value = value;
}

bool ZevraPropertyList::Constant(const std::string& key) const
{
    auto it = items_.find(key);
    if (it == items_.end()) throw KeyNotFoundException(key);
    return it->second.constant;
}

void ZevraPropertyList::DefineValue(const std::string& key, int value, bool constant)
{
    ValidateKey(key);
    // Any existing key throws, even with the same value.
    if (items_.count(key)) throw KeyAlreadyExistsException(key);
    items_.emplace(key, PropertyItem{value, constant});
}

void ZevraPropertyList::DefineKeys(const std::string& keys)
{
    std::vector<std::string> names;
    Utilities::Split(keys, names);
    // Existing entries are reset to 0 with their constant flag untouched; new entries start
    // non-constant.
    for (const auto& name : names) items_[name].value = 0;
}

ZevraPropertyList::Items::const_iterator ZevraPropertyList::At(int index) const
{
    if (index < 0 || index >= Count()) throw ArgumentOutOfRangeException("index");
    // Index order is the map's case-insensitive key order, and std::next walks there step by step.
    return std::next(items_.begin(), index);
}

const std::string& ZevraPropertyList::KeyAt(int index) const { return At(index)->first; }

int ZevraPropertyList::ValueAt(int index) const { return At(index)->second.value; }

void ZevraPropertyList::ValueAt(int index, int value)
{
    auto it = At(index);
    if (it->second.constant) throw ReadOnlyPropertyException();
    // At returns a const_iterator, so the entry is written again through its key.
    items_[it->first].value = value;
}

void ZevraPropertyList::CopyFrom(const ZevraPropertyList& other, bool overwrite, const std::string& filter)
{
    // Copying a list into itself is a no-op.
    if (&other == this) return;
    std::vector<std::string> patterns;
    Utilities::Split(filter, patterns);
    for (const auto& entry : other.items_) {
        auto it = items_.find(entry.first);
        // An existing key is skipped unless overwrite is set, and constants are never overwritten
        // even then.
        if (it != items_.end() && (!overwrite || it->second.constant)) continue;
        if (!patterns.empty()) {
            bool matched = false;
            for (const auto& pattern : patterns)
                if (Utilities::WildcardMatch(entry.first, pattern)) { matched = true; break; }
            if (!matched) continue;
        }
        if (it != items_.end())
            it->second = entry.second;
        else
            items_.emplace(entry.first, entry.second);
    }
}

void ZevraPropertyList::Filter(const std::string& names)
{
    std::vector<std::string> list;
    Utilities::Split(names, list);
    // std::set compares with case respected, unlike the map: Filter("Dev") keeps "Dev" and
    // "Dev.Addr" but drops "dev.X" and "Mode".
    const std::set<std::string> keep(list.begin(), list.end());
    for (auto it = items_.begin(); it != items_.end();) {
        if (keep.count(BaseName(it->first)))
            ++it;
        else
            it = items_.erase(it);
    }
}

ExpressionEvaluator::Lookup ZevraPropertyList::Lookup() const
{
    // The closure captures this, so it must not outlive the list.
    return [this](const std::string& name, int& value) {
        auto it = items_.find(name);
        if (it == items_.end()) return false;
        value = it->second.value;
        return true;
    };
}

int ZevraPropertyList::EvaluateCondition(const std::string& expression) const
{
    // The text is parsed on every call; the overload taking a CompiledCondition avoids that.
    return ExpressionEvaluator::Evaluate(expression, Lookup());
}

int ZevraPropertyList::EvaluateCondition(const CompiledCondition& condition) const { return condition.Evaluate(Lookup()); }

std::string ZevraPropertyList::ToString(int multiLine) const
{
    std::string text;
    bool first = true;
    for (const auto& entry : items_) {
        if (multiLine == 1) {
            if (!first) text += "\n";
            text += "  ";
        } else if (!first) {
            text += " ";
        }
        text += FormatEntry(entry.first, entry.second.value);
        first = false;
    }
    return text;
}

bool ZevraPropertyList::IsValidKey(const std::string& key)
{
    // A key starts with a letter or underscore and continues with letters, digits, underscores or
    // dots: "Dev.Addr2" passes, while "2Dev" and "" fail.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (key.empty() || !letter(key[0])) return false;
    for (char c : key)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
    return true;
}

void ZevraPropertyList::ValidateKey(const std::string& key)
{
    if (!IsValidKey(key)) throw InvalidKeyException(key);
}

const ZevraPropertyList& ZevraPropertyList::Null()
{
    // One shared empty instance, for callers that need a reference when no list exists.
    static const ZevraPropertyList nullPropertyList;
    return nullPropertyList;
}

}
