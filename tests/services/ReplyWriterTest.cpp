// Compact replies already written as text reach the reply whole, whether they are
// moved into an empty reply string or written after what a reply already holds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/StringOutput.h"
#include "dwserver/services/ReplyWriter.h"

TEST(ReplyWriterTest, CompactTextReachesEveryKindOfOutput)
{
    const std::string text = "[{\"device\":\"01.02.03\"}]" + std::string(100000, ' ');
    ReplyWriter writer;

    std::string empty;
    StringOutput intoEmpty(empty);
    writer.WriteCompact(text, intoEmpty);
    EXPECT_EQ(text, empty);

    std::string started = "head|";
    StringOutput intoStarted(started);
    writer.WriteCompact(text, intoStarted);
    EXPECT_EQ("head|" + text, started);

    std::ostringstream stream;
    stream << "head|";
    writer.WriteCompact(text, stream);
    EXPECT_EQ("head|" + text, stream.str());
}
