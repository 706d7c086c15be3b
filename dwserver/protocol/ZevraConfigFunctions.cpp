#include "dwserver/protocol/ZevraConfigFunctions.h"

#include <climits>
#include <cstdint>

#include "common/Exception.h"

namespace Zevra {

namespace {
using Arguments = ZevraConfigFunctions::Arguments;

void RequireCount(const Arguments& a, size_t low, size_t high)
{
    if (a.size() < low || a.size() > high) throw ArgumentException();
}

// Two's-complement wrap-around, so no input is undefined behaviour.
int Wrap(unsigned int value) { return static_cast<int>(value); }
unsigned int U(int value) { return static_cast<unsigned int>(value); }

unsigned int ShiftLeft(unsigned int value, int count) { return count >= 32 ? 0u : value << count; }

// Arithmetic shift; 32 or more fills with the sign.
int ShiftRight(int value, int count)
{
    if (count >= 32) return value < 0 ? -1 : 0;
    return value >= 0 ? static_cast<int>(U(value) >> count) : ~static_cast<int>(~U(value) >> count);
}

// A negative bit count has no meaning; refuse it like any argument out of range.
int Count(int value, const char* parameter)
{
    if (value < 0) throw ArgumentOutOfRangeException(parameter);
    return value;
}
}

const ZevraConfigFunctions::HandlerMap& ZevraConfigFunctions::Handlers()
{
    static const HandlerMap handlers = {
        {"Add", Add},
        {"Subtract", Subtract},
        {"Multiply", Multiply},
        {"Divide", Divide},
        {"Increment", Increment},
        {"Decrement", Decrement},
        {"Bit", Bit},
        {"InverseBit", InverseBit},
        {"Bits", Bits},
        {"Byte", Byte},
        {"Integer", Integer},
        {"Checksum", Checksum},
        {"Checksum2", Checksum2},
        {"DeviceMemoryAddress", DeviceMemoryAddress},
        {"TrxMemoryAddress", TrxMemoryAddress},
    };
    return handlers;
}

int ZevraConfigFunctions::Function(const std::string& name, const Arguments& arguments)
{
    const auto& handlers = Handlers();
    auto it = handlers.find(name);
    if (it == handlers.end()) throw KeyNotFoundException(name);
    return it->second(arguments);
}

int ZevraConfigFunctions::Add(const Arguments& a)
{
    RequireCount(a, 2, 2);
    return Wrap(U(a[0]) + U(a[1]));
}

int ZevraConfigFunctions::Subtract(const Arguments& a)
{
    RequireCount(a, 2, 2);
    return Wrap(U(a[0]) - U(a[1]));
}

int ZevraConfigFunctions::Multiply(const Arguments& a)
{
    RequireCount(a, 2, 2);
    return Wrap(U(a[0]) * U(a[1]));
}

int ZevraConfigFunctions::Divide(const Arguments& a)
{
    RequireCount(a, 2, 2);
    if (a[1] == 0) throw ArgumentException("1", "Division by zero.");
    // The one quotient that does not fit wraps like every other result.
    if (a[0] == INT_MIN && a[1] == -1) return INT_MIN;
    return a[0] / a[1];
}

int ZevraConfigFunctions::Increment(const Arguments& a)
{
    RequireCount(a, 1, 2);
    return Wrap(U(a[0]) + U(a.size() > 1 ? a[1] : 1));
}

int ZevraConfigFunctions::Decrement(const Arguments& a)
{
    RequireCount(a, 1, 2);
    return Wrap(U(a[0]) - U(a.size() > 1 ? a[1] : 1));
}

int ZevraConfigFunctions::Bit(const Arguments& a)
{
    RequireCount(a, 2, 2);
    // Bits 32 to 255 lie outside a 32-bit value and are never set.
    return (U(a[0]) & ShiftLeft(1u, a[1] & 0xFF)) ? 1 : 0;
}

int ZevraConfigFunctions::InverseBit(const Arguments& a) { return 1 - Bit(a); }

int ZevraConfigFunctions::Bits(const Arguments& a)
{
    RequireCount(a, 3, 3);
    const unsigned int mask = ShiftLeft(1u, Count(a[2], "2")) - 1u;
    return Wrap(U(ShiftRight(a[0], Count(a[1], "1"))) & mask);
}

int ZevraConfigFunctions::Byte(const Arguments& a)
{
    RequireCount(a, 2, 2);
    if (a[1] < 0 || a[1] > 4) throw ArgumentOutOfRangeException("1");
    const int shift = 8 * a[1];
    return ShiftRight(Wrap(U(a[0]) & ShiftLeft(0xFFu, shift)), shift);
}

int ZevraConfigFunctions::Integer(const Arguments& a)
{
    RequireCount(a, 1, SIZE_MAX);
    unsigned int value = 0;
    int shift = 0;
    for (auto it = a.rbegin(); it != a.rend(); ++it, shift += 8) value += ShiftLeft(U(*it), shift);
    return Wrap(value);
}

int ZevraConfigFunctions::Checksum(const Arguments& a)
{
    RequireCount(a, 1, SIZE_MAX);
    unsigned int sum = 0;
    for (int value : a) sum += U(value);
    return Wrap((0u - sum) & 0xFFu);
}

int ZevraConfigFunctions::Checksum2(const Arguments& a)
{
    RequireCount(a, 1, SIZE_MAX);
    unsigned int crc = 0;
    for (int value : a) {
        unsigned int data = U(value) & 0xFFu;
        for (int bit = 0; bit < 8; ++bit, data >>= 1) {
            const unsigned int feedback =
                (data ^ (crc >> 15) ^ (crc >> 14) ^ (crc >> 12) ^ (crc >> 3)) & 1u;
            crc = (crc << 1) | feedback;
        }
    }
    return Wrap(crc & 0xFFFFu);
}

int ZevraConfigFunctions::DeviceMemoryAddress(const Arguments& a)
{
    RequireCount(a, 3, 3);
    if (a[0] < 0 || a[0] > a[2]) throw ArgumentOutOfRangeException();
    return Wrap(U(a[1]) - 8u * U(a[0]));
}

int ZevraConfigFunctions::TrxMemoryAddress(const Arguments& a)
{
    RequireCount(a, 3, 3);
    if (a[0] < 0 || a[0] >= a[2]) throw ArgumentOutOfRangeException();
    return Wrap(U(a[1]) - 8u * U(a[0]) - 7u);
}

}
