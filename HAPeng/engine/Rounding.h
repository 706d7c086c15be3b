#pragma once
// Rounding half away from zero, as std::round and std::lround do it, inline. These
// are all kitserver would take from libm, and loading libm keeps about 300 KB resident.
// (std::copysign is a compiler built-in, not a call.)
#include <climits>
#include <cmath>

namespace hapengine {

// Whole numbers, NaN and the infinities come back as they are.
inline double RoundHalfAway(double v)
{
    constexpr double kWhole = 4503599627370496.0;  // 2^52: from here on every double is whole
    if (!(v < kWhole && v > -kWhole)) return v;
    const double whole = static_cast<double>(static_cast<long long>(v));
    const double rest = v - whole;  // exact
    if (rest >= 0.5) return whole + 1;
    if (rest <= -0.5) return whole - 1;
    return whole == 0 ? std::copysign(0.0, v) : whole;  // -0.4 rounds to -0, as std::round does
}

// LONG_MIN for NaN and for results outside long, as the C library does on this platform.
inline long RoundToLong(double v)
{
    const double r = RoundHalfAway(v);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return LONG_MIN;
    return static_cast<long>(r);
}

}  // namespace hapengine
