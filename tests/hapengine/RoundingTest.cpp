// The inline rounding kitserver uses instead of libm's agrees with the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "HAPeng/engine/Rounding.h"

TEST(Rounding, AgreesWithTheCLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 0.4, 0.5, 0.6, -0.4, -0.5, -0.6, 1.5, 2.5, -2.5, 254.5, 99.99999,
                                  0.49999999999999994, -0.49999999999999994, 4503599627370495.5,
                                  -4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e300, -1e300,
                                  inf, -inf, std::numeric_limits<double>::denorm_min(), 2147483647.5};
    for (int i = -1000; i <= 1000; ++i) values.push_back(i / 8.0 + i * 1e-9);
    for (volatile double v : values) {  // volatile: the library's own answer, not the compiler's
        const double r = hapengine::RoundHalfAway(v);
        EXPECT_EQ(std::round(v), r) << v;
        EXPECT_EQ(std::signbit(std::round(v)), std::signbit(r)) << v;
        EXPECT_EQ(std::lround(v), hapengine::RoundToLong(v)) << v;
    }
    volatile double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(hapengine::RoundHalfAway(nan)));
    EXPECT_EQ(std::lround(nan), hapengine::RoundToLong(nan));
}
