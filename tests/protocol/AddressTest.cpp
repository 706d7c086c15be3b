#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/protocol/ZevraUtilities.h"

using namespace Zevra;

namespace {

TEST(Address, FormatsThreeUpperCasePairs)
{
    EXPECT_EQ("00.00.FF", ZevraUtilities::FormatAddress(255));
    EXPECT_EQ("1A.2B.3C", ZevraUtilities::FormatAddress(0x1A2B3C));
    EXPECT_EQ("FF.FF.FF", ZevraUtilities::FormatAddress(-1));
}

TEST(Address, ParsesStrictAndLenientForms)
{
    const struct {
        const char* text;
        bool strict;
        bool ok;
        int address;
    } cases[] = {
        {"1a.2b.3c", true, true, 0x1A2B3C},
        {"1A.2B.3C", false, true, 0x1A2B3C},
        {"0x1A2B3C", true, false, 0},
        {"0x1A2B3C", false, true, 0x1A2B3C},
        {"0X00ff", false, true, 0xFF},
        {"1A2B3C", true, false, 0},
        {"1A2B3C", false, true, 0x1A2B3C},
        {"FFFFFF", false, true, 0xFFFFFF},
        // A lenient number above 24 bits is no device address.
        {"1000000", false, false, 0},
        {"0x1000000", false, false, 0},
        {"FFFFFFFF", false, false, 0},
        {"0x", false, false, 0},
        {"1A.2B.3", true, false, 0},
        {"1A-2B-3C", false, false, 0},
        {"1A.2B.3CD", false, false, 0},
        {"", false, false, 0},
        {"trx", false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.strict ? " strict" : " lenient"));
        int address = -7;
        EXPECT_EQ(c.ok, ZevraUtilities::TryParseAddress(c.text, address, c.strict));
        EXPECT_EQ(c.address, address);
    }
}

TEST(Address, ParseThrowsWithTheTextCut)
{
    try {
        ZevraUtilities::ParseAddress("0x1A2B3C", true);
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ("Value '0x1A2B3C' is not a valid Zevra address.", e.Message());
    }
    try {
        ZevraUtilities::ParseAddress(std::string(40, 'q'), false);
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ("Value '" + std::string(32, 'q') + "' is not a valid Zevra address.", e.Message());
    }
    EXPECT_EQ(0x0A0B0C, ZevraUtilities::ParseAddress("0A.0B.0C", true));
}

TEST(Address, KnowsTheAddressProperties)
{
    for (const char* name : {"FromAddress", "ToAddress", "LinkAddress"}) EXPECT_TRUE(ZevraUtilities::IsAddressField(name));
    for (const char* name : {"fromaddress", "MemoryAddress", "Address", ""}) EXPECT_FALSE(ZevraUtilities::IsAddressField(name));
}

}
