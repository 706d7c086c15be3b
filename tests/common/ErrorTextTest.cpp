/*
 * Checks that CurrentErrorText, called inside a catch-all handler, gives an Exception's message, a
 * standard exception's text, "General error." for anything else, or the fallback text it is
 * handed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "common/ErrorText.h"
#include "common/Exception.h"

TEST(ErrorText, WhateverWasThrownBecomesItsText)
{
    struct Case {
        std::function<void()> thrower;
        const char* text;
    } cases[] = {
        {[] { throw KeyNotFoundException("device"); }, "Key 'device' not found."},
        {[] { throw std::runtime_error("disk full"); }, "disk full"},
        {[] { throw 42; }, "General error."},
    };
    for (const Case& c : cases) {
        try {
            c.thrower();
        } catch (...) {
            EXPECT_EQ(c.text, CurrentErrorText());
        }
    }
    try {
        throw 1;
    } catch (...) {
        EXPECT_EQ("unknown error", CurrentErrorText("unknown error"));
    }
}
