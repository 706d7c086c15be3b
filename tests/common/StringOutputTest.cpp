// The output stream over a caller's string: everything a stream writes lands there,
// after what the string already held, and the string keeps it when the stream is gone.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "common/StringOutput.h"

TEST(StringOutputTest, EveryKindOfWriteIsAppendedToTheString)
{
    std::string text = "before|";
    {
        StringOutput output(text);
        EXPECT_TRUE(output.good());
        output << "words " << 42 << ' ' << -7.5 << std::hex << ' ' << 255;
        output.put('!');
        output.write("\0x", 2);
        output << std::setw(4) << std::setfill('.') << std::dec << 3 << std::flush;
        EXPECT_TRUE(output.good());
    }
    EXPECT_EQ(std::string("before|words 42 -7.5 ff!\0x...3", 30), text);
}

TEST(StringOutputTest, LargeWritesArriveWhole)
{
    std::string text;
    StringOutput output(text);
    const std::string block(200000, 'a');
    output << block;
    for (int i = 0; i < 1000; ++i) output << 'b';
    ASSERT_EQ(201000u, text.size());
    EXPECT_EQ(block, text.substr(0, block.size()));
    EXPECT_EQ(std::string(1000, 'b'), text.substr(block.size()));
}

TEST(StringOutputTest, TargetOfNamesTheStringBehindAStreamOnly)
{
    std::string text;
    StringOutput output(text);
    EXPECT_EQ(&text, StringOutput::TargetOf(output));
    std::ostringstream other;
    EXPECT_EQ(nullptr, StringOutput::TargetOf(other));
}
