#pragma once
// One value of a D-Bus message: a basic value, a variant, an array or a struct.
// Arrays carry their element signature so an empty one still has a type.
#include <cstdint>
#include <string>
#include <vector>

namespace hapmdns {

class DBusValue {
public:
    static DBusValue byte(uint8_t value);
    static DBusValue boolean(bool value);
    static DBusValue uint16(uint16_t value);
    static DBusValue int32(int32_t value);
    static DBusValue uint32(uint32_t value);
    static DBusValue string(std::string value);
    static DBusValue objectPath(std::string value);
    static DBusValue signature(std::string value);
    static DBusValue variant(DBusValue inner);
    static DBusValue array(std::string elementSignature, std::vector<DBusValue> items);
    static DBusValue structure(std::vector<DBusValue> fields);
    // "ay" from the bytes of a string.
    static DBusValue bytes(const std::string& data);

    // The type code: y b q i u s o g v a (
    char code() const { return code_; }
    // The complete type signature of this value.
    std::string typeSignature() const;

    uint32_t asUint32() const { return number_; }
    int32_t asInt32() const { return static_cast<int32_t>(number_); }
    bool asBool() const { return number_ != 0; }
    // s, o and g: the text; ay: its bytes.
    std::string asText() const;
    // Array items, struct fields, or a variant's one inner value.
    const std::vector<DBusValue>& items() const { return items_; }
    // For arrays: the element signature.
    const std::string& elementSignature() const { return text_; }

    bool operator==(const DBusValue& other) const;
    bool operator!=(const DBusValue& other) const { return !(*this == other); }

private:
    DBusValue(char code, uint32_t number) : code_(code), number_(number) {}
    DBusValue(char code, std::string text) : code_(code), text_(std::move(text)) {}

    char code_ = 'y';
    uint32_t number_ = 0;
    std::string text_;
    std::vector<DBusValue> items_;
};

}  // namespace hapmdns
