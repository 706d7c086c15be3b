/*
 * Checks type signatures by walking one complete type at a time with endOf(), which returns the
 * index just past that type, or npos when there is none. valid() chains those walks over a whole
 * signature, and singleType() requires one walk to cover it exactly. alignment() gives the
 * boundary the reader pads to before each value.
 */
#include "HAPeng/mdns/DBusSignature.h"

namespace hapmdns {

namespace {
// 'v' counts as basic here because it is a single code in a signature; a variant's contents carry
// their own signature, which is checked when read.
bool basic(char code)
{
    switch (code) {
    case 'y': case 'b': case 'q': case 'i': case 'u': case 's': case 'o': case 'g': case 'v':
        return true;
    default:
        return false;
    }
}

// Recursion is bounded by the depth limits, so a hostile signature cannot run the stack out.
size_t endOf(const std::string& sig, size_t pos, int arrays, int structs)
{
    if (pos >= sig.size())
        return std::string::npos;
    const char code = sig[pos];
    if (basic(code))
        return pos + 1;
    // Example: "a(us)" from 0 passes 'a' to the '(' at 1, then 'u' and 's' end at 3 and 4, and the
    // ')' at 4 gives 5.
    if (code == 'a') {
        if (arrays + 1 > DBusSignature::kMaxArrayDepth)
            return std::string::npos;
        return endOf(sig, pos + 1, arrays + 1, structs);
    }
    if (code == '(') {
        if (structs + 1 > DBusSignature::kMaxStructDepth)
            return std::string::npos;
        size_t at = pos + 1;
        if (at < sig.size() && sig[at] == ')')
            return std::string::npos;  // empty structs are not allowed
        while (at < sig.size() && sig[at] != ')') {
            at = endOf(sig, at, arrays, structs + 1);
            if (at == std::string::npos)
                return at;
        }
        // A struct with no closing ')' has no end.
        return at < sig.size() ? at + 1 : std::string::npos;
    }
    return std::string::npos;
}
}  // namespace

bool DBusSignature::valid(const std::string& signature)
{
    if (signature.size() > kMaxLength)
        return false;
    for (size_t at = 0; at < signature.size();) {
        at = endOfType(signature, at);
        if (at == std::string::npos)
            return false;
    }
    return true;
}

bool DBusSignature::singleType(const std::string& signature)
{
    return signature.size() <= kMaxLength && !signature.empty() && endOfType(signature, 0) == signature.size();
}

size_t DBusSignature::endOfType(const std::string& signature, size_t pos) { return endOf(signature, pos, 0, 0); }

size_t DBusSignature::alignment(char code)
{
    switch (code) {
    case 'q':
        return 2;
    // Arrays align to 4 for their length word; their elements align separately, by the element
    // type.
    case 'b': case 'i': case 'u': case 's': case 'o': case 'a':
        return 4;
    case '(':
        return 8;
    default:
        return 1;  // y g v
    }
}

}  // namespace hapmdns
