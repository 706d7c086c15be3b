/*
 * Checks the Exception family: each case throws one type from a lambda, catches it as the base
 * Exception, and compares Message() and ErrorCode() with the table. The codes show related classes
 * sharing a value, such as every ArgumentException form at 0x200 and both FormatException and
 * WebException at 0x600. A second test checks that the two argument subclasses are caught as
 * ArgumentException.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/Exception.h"

namespace {
// The name feeds SCOPED_TRACE so a failing case is named in the report.
struct Case {
    const char* name;
    std::function<void()> raise;
    int code;
    const char* message;
};

TEST(ExceptionTest, MessagesAndCodes)
{
    // The argument cases show how name and detail combine: a name with an empty detail keeps a
    // trailing space after the sentence, and an empty name leaves the detail alone;
    // InvalidDataException with no file likewise gives only its detail, and a '%' in a key comes
    // through unchanged.
    const Case cases[] = {
        {"root", [] { throw Exception("boom"); }, 0x100, "boom"},
        {"argument", [] { throw ArgumentException(); }, 0x200, "Argument value does not fall within the expected range."},
        {"argument named", [] { throw ArgumentException("index"); }, 0x200,
         "Argument value for parameter 'index' does not fall within the expected range."},
        {"argument named empty detail", [] { throw ArgumentException("index", ""); }, 0x200,
         "Argument value for parameter 'index' does not fall within the expected range. "},
        {"argument detail only", [] { throw ArgumentException("", "X"); }, 0x200, "X"},
        {"null", [] { throw ArgumentNullException("text"); }, 0x300, "Argument value 'text' cannot be null."},
        {"range", [] { throw ArgumentOutOfRangeException("width"); }, 0x400,
         "Argument 'width' was out of the range of valid values."},
        {"file", [] { throw FileNotFoundException("a.xml"); }, 0x500, "Unable to find file 'a.xml'."},
        {"format", [] { throw FormatException(); }, 0x600, "Value is invalid."},
        {"web", [] { throw WebException(404, "Not Found"); }, 0x600, "The server returned status code (404): Not Found"},
        {"data", [] { throw InvalidDataException("f", 3, "bad"); }, 0x700, "Invalid data in file 'f' at line '3'. bad"},
        {"data no file", [] { throw InvalidDataException("", 3, "bad"); }, 0x700, "bad"},
        {"key", [] { throw InvalidKeyException("k"); }, 0x800, "Speciifed value 'k' is not a valid key."},
        {"operation", [] { throw InvalidOperationException(); }, 0x900,
         "Operation is not valid due to the current state of the object."},
        {"exists", [] { throw KeyAlreadyExistsException("k"); }, 0xA00, "Key 'k' already exists."},
        {"not found", [] { throw KeyNotFoundException("k"); }, 0xB00, "Key 'k' not found."},
        {"not found detail", [] { throw KeyNotFoundException("k", "why"); }, 0xB00, "Key 'k' not found. why"},
        {"read only", [] { throw ReadOnlyPropertyException("p"); }, 0xE00, "Read-only property 'p' cannot be modified."},
        {"xml", [] { throw XmlException(); }, 0xF00, "An XML error has occurred."},
        {"xml file", [] { throw XmlException("m.xml", "why"); }, 0xF00, "An XML error has occurred in file 'm.xml'. why"},
        {"memory", [] { throw OutOfMemoryException(); }, 0x1000, "Insufficient memory to complete the operation."},
        {"percent kept", [] { throw KeyNotFoundException("100%"); }, 0xB00, "Key '100%' not found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Reached only if raise returned; a throw outside the Exception family is not caught
            // here and fails the test as an uncaught exception.
            ADD_FAILURE() << "nothing thrown";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
    }
    // HttpServerException is only built, not thrown, and carries the root code 0x100.
    EXPECT_EQ(HttpServerException("x").ErrorCode(), 0x100);
}

TEST(ExceptionTest, ArgumentSubclassesAreCaughtAsArgumentException)
{
    EXPECT_THROW(throw ArgumentNullException("x"), ArgumentException);
    EXPECT_THROW(throw ArgumentOutOfRangeException("x"), ArgumentException);
}
}
