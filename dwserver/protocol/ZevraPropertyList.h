#pragma once
// The name-to-value table through which every decoded message, command input and
// output and stored device fact travels. Keys ignore letter case.
#include <map>
#include <string>

#include "common/iless.h"
#include "dwserver/protocol/ExpressionEvaluator.h"

namespace Zevra {

class CompiledCondition;

class ZevraPropertyList {
public:
    struct PropertyItem {
        int value = 0;
        // Read-only: never changed by Value or ValueAt, never overwritten by CopyFrom.
        bool constant = false;
        bool operator!=(const PropertyItem& other) const { return value != other.value; }
        bool operator==(const PropertyItem& other) const { return value == other.value; }
    };
    using Items = std::map<std::string, PropertyItem, iless>;

    ZevraPropertyList() = default;
    ZevraPropertyList(const ZevraPropertyList&) = default;
    ZevraPropertyList& operator=(const ZevraPropertyList&) = default;
    virtual ~ZevraPropertyList() = default;

    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // The entries in key order, for callers that walk the whole list.
    const Items& AllItems() const { return items_; }

    bool ContainsKey(const std::string& key) const;
    // Every white-space separated key present; false for an empty text.
    bool ContainsKeys(const std::string& keys) const;
    // Some key begins with name and a dot (case respected).
    bool ContainsField(const std::string& name) const;
    // No key of other is here with a different value.
    bool ContainsProperties(const ZevraPropertyList& other) const;

    int Value(const std::string& key) const;
    // One lookup where ContainsKey and Value would take two; false when absent.
    bool TryValue(const std::string& key, int& value) const;
    void Value(const std::string& key, int value);
    bool Constant(const std::string& key) const;
    void DefineValue(const std::string& key, int value, bool constant);
    // Sets each listed key to 0 (created when absent).
    void DefineKeys(const std::string& keys);

    const std::string& KeyAt(int index) const;
    int ValueAt(int index) const;
    void ValueAt(int index, int value);

    // filter: white-space separated one-star patterns; empty copies everything.
    void CopyFrom(const ZevraPropertyList& other, bool overwrite, const std::string& filter);
    // Keeps only entries whose base name (the key up to its first dot) is listed.
    void Filter(const std::string& names);
    int EvaluateCondition(const std::string& expression) const;
    int EvaluateCondition(const CompiledCondition& condition) const;
    // multiLine 1: one "  key=value" per line; otherwise blank-separated.
    std::string ToString(int multiLine) const;

    // Reads the names of a condition from this list.
    ExpressionEvaluator::Lookup Lookup() const;

    static bool IsValidKey(const std::string& key);
    static void ValidateKey(const std::string& key);
    static const ZevraPropertyList& Null();

private:
    Items::const_iterator At(int index) const;

    Items items_;
};

}
