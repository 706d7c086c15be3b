#pragma once
// Type signatures of the D-Bus wire format, limited to the types the announcement
// needs: y b q i u s o g v, arrays and structs. Anything else is invalid here.
#include <cstddef>
#include <string>

namespace hapmdns {

class DBusSignature {
public:
    // Deepest nesting the wire format allows (arrays and structs each, and in total).
    static constexpr int kMaxArrayDepth = 32;
    static constexpr int kMaxStructDepth = 32;
    static constexpr size_t kMaxLength = 255;

    // A sequence of complete types (a message body's signature; empty is valid).
    static bool valid(const std::string& signature);
    // Exactly one complete type (a variant's or an array element's signature).
    static bool singleType(const std::string& signature);
    // End of the complete type starting at pos; npos when there is none.
    static size_t endOfType(const std::string& signature, size_t pos);
    // Byte boundary a value of this type code starts on.
    static size_t alignment(char code);
};

}  // namespace hapmdns
