/*
 * Parses Google Mock flags, then wraps the whole run in the environment's SetUp and TearDown.
 */
#include <gmock/gmock.h>

#include "tests/support/TestEnvironment.h"

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    TestEnvironment::SetUp();
    int status = RUN_ALL_TESTS();
    TestEnvironment::TearDown();
    return status;
}
