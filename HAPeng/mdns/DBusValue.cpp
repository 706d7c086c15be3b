/*
 * Holds one D-Bus value as a tagged record in which code_ says which of number_, text_ and items_
 * matters. Numbers of every width are widened into number_, and texts go in text_. Arrays keep
 * their element signature in text_ and their items in items_, while structs and variants keep
 * their children in items_. Values are built only through the factories, because both constructors
 * are private.
 */
#include "HAPeng/mdns/DBusValue.h"

namespace hapmdns {

DBusValue DBusValue::byte(uint8_t value) { return DBusValue('y', uint32_t(value)); }
DBusValue DBusValue::boolean(bool value) { return DBusValue('b', uint32_t(value ? 1 : 0)); }
DBusValue DBusValue::uint16(uint16_t value) { return DBusValue('q', uint32_t(value)); }
// The cast keeps the bit pattern, and asInt32() reverses it.
DBusValue DBusValue::int32(int32_t value) { return DBusValue('i', static_cast<uint32_t>(value)); }
DBusValue DBusValue::uint32(uint32_t value) { return DBusValue('u', value); }
DBusValue DBusValue::string(std::string value) { return DBusValue('s', std::move(value)); }
DBusValue DBusValue::objectPath(std::string value) { return DBusValue('o', std::move(value)); }
DBusValue DBusValue::signature(std::string value) { return DBusValue('g', std::move(value)); }

DBusValue DBusValue::variant(DBusValue inner)
{
    // A variant holds exactly one inner value as its only item; its own number stays 0.
    DBusValue value('v', uint32_t(0));
    value.items_.push_back(std::move(inner));
    return value;
}

DBusValue DBusValue::array(std::string elementSignature, std::vector<DBusValue> items)
{
    DBusValue value('a', std::move(elementSignature));
    value.items_ = std::move(items);
    return value;
}

DBusValue DBusValue::structure(std::vector<DBusValue> fields)
{
    DBusValue value('(', uint32_t(0));
    value.items_ = std::move(fields);
    return value;
}

DBusValue DBusValue::bytes(const std::string& data)
{
    std::vector<DBusValue> items;
    items.reserve(data.size());
    for (const char c : data)
        items.push_back(byte(static_cast<uint8_t>(c)));
    return array("y", std::move(items));
}

// An array's signature comes from its stored element signature, so an empty "ay" array still
// yields "ay". A struct's is built from its fields: a uint32 and a string give "(us)".
std::string DBusValue::typeSignature() const
{
    switch (code_) {
    case 'a':
        return "a" + text_;
    case '(': {
        std::string signature = "(";
        for (const DBusValue& field : items_)
            signature += field.typeSignature();
        return signature + ")";
    }
    default:
        return std::string(1, code_);
    }
}

std::string DBusValue::asText() const
{
    // For an array, each item's number is cut to its low byte, which recovers the data given to
    // bytes().
    if (code_ != 'a')
        return text_;
    std::string data;
    for (const DBusValue& item : items_)
        data += static_cast<char>(item.number_);
    return data;
}

bool DBusValue::operator==(const DBusValue& other) const
{
    // Every member is compared, so arrays with equal items but different element signatures are
    // unequal.
    return code_ == other.code_ && number_ == other.number_ && text_ == other.text_ && items_ == other.items_;
}

}  // namespace hapmdns
