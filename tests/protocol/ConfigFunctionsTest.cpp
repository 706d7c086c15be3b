#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraConfigFunctions.h"

using Zevra::ZevraConfigFunctions;

namespace {

struct Case {
    const char* name;
    std::vector<int> arguments;
    int result;
};

TEST(ConfigFunctions, ComputeTheirResults)
{
    const Case cases[] = {
        {"Add", {2, 3}, 5},
        {"Subtract", {2, 3}, -1},
        {"Multiply", {-4, 6}, -24},
        {"Divide", {7, 2}, 3},
        {"Divide", {-7, 2}, -3},  // truncated toward zero
        {"Increment", {7}, 8},
        {"Increment", {7, 3}, 10},
        {"Decrement", {7}, 6},
        {"Decrement", {7, 3}, 4},
        {"Bit", {0x04, 2}, 1},
        {"Bit", {0x04, 1}, 0},
        {"Bit", {0x04, 0x102}, 1},  // the bit number is taken modulo 256
        {"Bit", {INT_MIN, 31}, 1},
        {"InverseBit", {0x04, 2}, 0},
        {"InverseBit", {0x04, 3}, 1},
        {"Bits", {0xB4, 2, 3}, 5},
        {"Bits", {0xB4, 4, 4}, 0x0B},
        {"Bits", {-16, 4, 8}, 0xFF},  // arithmetic shift
        {"Byte", {0x1234, 1}, 0x12},
        {"Byte", {0x1234, 0}, 0x34},
        {"Byte", {0x1234, 4}, 0},
        {"Byte", {static_cast<int>(0x80000000u), 3}, -128},  // shifted arithmetically
        {"Integer", {0x12, 0x34}, 0x1234},
        {"Integer", {0x7F}, 0x7F},
        {"Integer", {1, 2, 3, 4, 5}, 0x02030405},
        {"Integer", {0x1FF, 0}, 0x1FF00},
        {"Checksum", {0x2E, 0x00, 0x01}, 0xD1},
        {"Checksum", {0}, 0},
        {"Checksum", {0x2F, 0x0F, 0xFF}, 0xC3},
        {"DeviceMemoryAddress", {0, 0x0FFF, 10}, 0x0FFF},
        {"DeviceMemoryAddress", {2, 0x0FFF, 10}, 0x0FEF},
        {"DeviceMemoryAddress", {10, 0x0FFF, 10}, 0x0FAF},
        {"TrxMemoryAddress", {0, 0x3FFF, 10}, 0x3FF8},
        {"TrxMemoryAddress", {2, 0x3FFF, 10}, 0x3FE8},
        {"TrxMemoryAddress", {9, 0x3FFF, 10}, 0x3FB0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("(") + std::to_string(c.arguments[0]) + ", ...)");
        EXPECT_EQ(c.result, ZevraConfigFunctions::Function(c.name, c.arguments));
    }
}

TEST(ConfigFunctions, NamesIgnoreCase)
{
    EXPECT_EQ(0xD1, ZevraConfigFunctions::Function("checksum", {0x2E, 0x00, 0x01}));
    EXPECT_EQ(0xD1, ZevraConfigFunctions::Function("CHECKSUM", {0x2E, 0x00, 0x01}));
    EXPECT_EQ(15u, ZevraConfigFunctions::Handlers().size());
}

TEST(ConfigFunctions, Checksum2IsTheSixteenBitShiftRegister)
{
    // Reference: the same register computed bit by bit in 64 bits.
    auto reference = [](const std::vector<int>& values) {
        unsigned long long crc = 0;
        for (int value : values)
            for (int bit = 0; bit < 8; ++bit) {
                const unsigned long long data = (static_cast<unsigned>(value) >> bit) & 1;
                const unsigned long long feedback = data ^ ((crc >> 15) & 1) ^ ((crc >> 14) & 1) ^ ((crc >> 12) & 1) ^ ((crc >> 3) & 1);
                crc = (crc << 1) | feedback;
            }
        return static_cast<int>(crc & 0xFFFF);
    };
    const std::vector<std::vector<int>> inputs = {{0x01}, {0x80}, {0x6B, 0x04}, {0x2E, 0, 0, 3, 2, 0x0E, 0x1E, 0x20}, {0x1FF, -1}};
    for (const auto& input : inputs) EXPECT_EQ(reference(input), ZevraConfigFunctions::Function("Checksum2", input));
    EXPECT_EQ(0x88, ZevraConfigFunctions::Checksum2({0x01}));  // the set bit travels up seven places, feeding back once
    EXPECT_EQ(0, ZevraConfigFunctions::Checksum2({0x100})); // only the low 8 bits count
}

// Inputs at the edges of 32 bits give a defined result, never undefined behaviour.
TEST(ConfigFunctions, ExtremesWrapOrFillInsteadOfOverflowing)
{
    const Case cases[] = {
        {"Add", {INT_MAX, 1}, INT_MIN},
        {"Subtract", {INT_MIN, 1}, INT_MAX},
        {"Multiply", {INT_MAX, 2}, -2},
        {"Multiply", {INT_MIN, -1}, INT_MIN},
        {"Divide", {INT_MIN, -1}, INT_MIN},
        {"Increment", {INT_MAX}, INT_MIN},
        {"Decrement", {INT_MIN}, INT_MAX},
        {"Bit", {-1, 32}, 0},
        {"Bit", {-1, 255}, 0},
        {"Bits", {-1, 32, 8}, 0xFF},   // right shift of 32 or more fills with the sign
        {"Bits", {0x7FFFFFFF, 40, 8}, 0},
        {"Bits", {0x1234, 0, 32}, 0x1234},  // a mask of 32 or more bits keeps everything
        {"Bits", {0x1234, 0, 0}, 0},
        {"Integer", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x06070809},
        {"Checksum", {INT_MAX, INT_MAX, INT_MAX}, 0x03},
        {"DeviceMemoryAddress", {INT_MAX, 0, INT_MAX}, 8},
        {"TrxMemoryAddress", {0, INT_MIN, 1}, INT_MAX - 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, ZevraConfigFunctions::Function(c.name, c.arguments));
    }
}

TEST(ConfigFunctions, RefuseBadArgumentsInOrderlyWays)
{
    const struct {
        const char* name;
        std::vector<int> arguments;
        const char* message;
    } cases[] = {
        {"Add", {1}, "Argument value does not fall within the expected range."},
        {"Add", {1, 2, 3}, "Argument value does not fall within the expected range."},
        {"Increment", {}, "Argument value does not fall within the expected range."},
        {"Decrement", {1, 2, 3}, "Argument value does not fall within the expected range."},
        {"Bits", {1, 2}, "Argument value does not fall within the expected range."},
        {"Checksum", {}, "Argument value does not fall within the expected range."},
        {"Integer", {}, "Argument value does not fall within the expected range."},
        {"Checksum2", {}, "Argument value does not fall within the expected range."},
        {"DeviceMemoryAddress", {1, 2}, "Argument value does not fall within the expected range."},
        {"Divide", {1, 0}, "Argument value for parameter '1' does not fall within the expected range. Division by zero."},
        {"Byte", {0x1234, 5}, "Argument '1' was out of the range of valid values."},
        {"Byte", {0x1234, -1}, "Argument '1' was out of the range of valid values."},
        {"Bits", {0x1234, -1, 4}, "Argument '1' was out of the range of valid values."},
        {"Bits", {0x1234, 0, -4}, "Argument '2' was out of the range of valid values."},
        {"TrxMemoryAddress", {10, 0x3FFF, 10}, "Argument was out of the range of valid values."},
        {"TrxMemoryAddress", {-1, 0x3FFF, 10}, "Argument was out of the range of valid values."},
        {"DeviceMemoryAddress", {11, 0x0FFF, 10}, "Argument was out of the range of valid values."},
        // A negative index would address memory above the table.
        {"DeviceMemoryAddress", {-1, 0x0FFF, 10}, "Argument was out of the range of valid values."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZevraConfigFunctions::Function(c.name, c.arguments);
            FAIL() << "no exception";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(c.message, e.Message());
        }
    }
    try {
        ZevraConfigFunctions::Function("Foo", {1});
        FAIL();
    } catch (const KeyNotFoundException& e) {
        EXPECT_EQ("Key 'Foo' not found.", e.Message());
    }
}

}
