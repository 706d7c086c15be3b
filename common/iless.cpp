#include "common/iless.h"

#include <cstdint>
#include <cstring>

namespace {
inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}

bool iless::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const char* x = a.data();
    const char* y = b.data();
    size_t i = 0;
    // The property maps compare on every lookup, and keys share long prefixes
    // ("Device.", "MessageFlags."): bytes equal as they stand are equal in any case,
    // so they are skipped eight at a time.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        if (u != v) break;
    }
    for (; i < n; ++i) {
        const unsigned char p = Lower(x[i]), q = Lower(y[i]);
        if (p != q) return p < q;
    }
    return a.size() < b.size();
}

bool iequals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}
