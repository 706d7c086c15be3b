/*
 * Checks that LinkTimingsFromParameters builds a LinkTimings from a ParameterMap. Each timing that
 * is absent or given as empty text keeps its default-constructed value, and each given whole
 * number replaces it. Texts that are not such a number within range throw ArgumentException.
 */
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "dwserver/services/LinkTimingParameters.h"

using Zevra::LinkTimings;

TEST(LinkTimingParameters, AbsentParametersKeepTheDefaultsAndGivenOnesReplaceThem)
{
    const LinkTimings defaults;
    // ServerPort is no timing key and MessageTimeout is empty text, so none keeps the defaults,
    // 10000 for the message timeout and 1000 for the echo window.
    const LinkTimings none = LinkTimingsFromParameters(ParameterMap{{"ServerPort", "80"}, {"MessageTimeout", ""}});
    EXPECT_EQ(defaults.messageTimeout, none.messageTimeout);
    EXPECT_EQ(10000, none.messageTimeout);
    EXPECT_EQ(1000, none.echoWindow);

    // The key lookup ignores case: "messagetimeout" in lower case still sets messageTimeout to
    // 400, and zero is taken for a retry time and a retry count.
    const LinkTimings fast = LinkTimingsFromParameters(ParameterMap{
        {"messagetimeout", "400"}, {"EchoWindow", "50"}, {"MessageRetryTime", "0"}, {"CommandRetryCount", "0"},
        {"OpenTimeout", "200"}, {"MessageRetryCount", "2"}, {"MessageParseRetryTime", "1"},
        {"MessageParseWindow", "300"}, {"ReopenDelay", "100"}, {"ReopenDelayMax", "400"}});
    EXPECT_EQ(400, fast.messageTimeout);
    EXPECT_EQ(50, fast.echoWindow);
    EXPECT_EQ(0, fast.messageRetryTime);
    EXPECT_EQ(0, fast.commandRetryCount);
    EXPECT_EQ(200, fast.openTimeout);
    EXPECT_EQ(2, fast.messageRetryCount);
    EXPECT_EQ(1, fast.messageParseRetryTime);
    EXPECT_EQ(300, fast.messageParseWindow);
    EXPECT_EQ(100, fast.reopenDelay);
    EXPECT_EQ(400, fast.reopenDelayMax);
    EXPECT_EQ(1000, none.reopenDelay);
    EXPECT_EQ(30000, none.reopenDelayMax);
}

TEST(LinkTimingParameters, ValuesThatAreNoWholeNumberInRangeAreRefused)
{
    // Each text is refused: a sign, a fraction, letters, a number above the allowed range, one
    // beyond 32-bit int and a leading space, so only bare digits in range pass and nothing is
    // trimmed.
    for (const char* value : {"-1", "1.5", "ten", "600001", "99999999999", " 5"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(LinkTimingsFromParameters(ParameterMap{{"MessageTimeout", value}}), ArgumentException);
    }
    // Counts have a smaller range than times: 101 is refused for CommandRetryCount.
    EXPECT_THROW(LinkTimingsFromParameters(ParameterMap{{"CommandRetryCount", "101"}}), ArgumentException);
}
