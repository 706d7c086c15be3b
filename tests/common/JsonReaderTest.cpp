/*
 * Checks json_load on text, streams and files by loading literal documents and walking the
 * resulting tree through the as_object and as_array getters. Malformed input is expected to throw
 * json_invalid_data_exception, while a repeated member name throws json_duplicate_key_exception.
 * The helpers wrap each literal in brackets because the root must be an object or an array.
 * Several tests save what was read with json_save, to show that the reading and writing rules
 * agree.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/json/json.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The one string of a one-element array.
std::string ReadString(const std::string& literal)
{
    // The literal becomes the only element of an array, so "\"a\"" is loaded as ["a"] and element
    // 0 is returned; a bare scalar root would be refused.
    json_node_ptr root = json_load("[" + literal + "]");
    return root->as_array().get_string(0);
}

// The same wrapping for numbers: "-42" is loaded as [-42].
double ReadNumber(const std::string& literal)
{
    json_node_ptr root = json_load("[" + literal + "]");
    return root->as_array().get_number(0);
}

TEST(JsonReaderTest, ReadsEveryValueClass)
{
    // Seven members cover every value kind; the leading space and the line feed inside check white
    // space around the root and between members.
    json_node_ptr root = json_load(
        " {\"s\": \"text\", \"n\": -2.5, \"t\": true, \"f\": false, \"z\": null,\n"
        "  \"o\": {\"x\": 1}, \"a\": [1, \"two\", [], {}]}");
    json_object_node& object = root->as_object();
    EXPECT_EQ(7u, object.size());
    EXPECT_EQ("text", object.get_string("s"));
    EXPECT_EQ(-2.5, object.get_number("n"));
    EXPECT_TRUE(object.get_bool("t"));
    EXPECT_FALSE(object.get_bool("f"));
    EXPECT_TRUE(object.is_null("z"));
    EXPECT_EQ(1.0, object.get_object("o").get_number("x"));
    json_array_node& array = object.get_array("a");
    // ASSERT, not EXPECT, so indices 0 to 3 are never read from an array of the wrong size.
    ASSERT_EQ(4u, array.size());
    EXPECT_EQ(1.0, array.get_number(0));
    EXPECT_EQ("two", array.get_string(1));
    EXPECT_TRUE(array.get_array(2).empty());
    EXPECT_TRUE(array.get_object(3).empty());
}

TEST(JsonReaderTest, AllWhiteSpaceKindsAreSkipped)
{
    // All six kinds (space, tab, line feed, vertical tab, form feed, carriage return) are skipped
    // before the root, after a bracket and around a comma.
    json_node_ptr root = json_load(" \t\n\v\f\r[ \t\n\v\f\r1 \v, \f2\r]");
    ASSERT_EQ(2u, root->as_array().size());
}

TEST(JsonReaderTest, TrailingCommasAccepted)
{
    // A comma directly before the closing bracket ends the container without adding an empty
    // element, so the size stays 1.
    json_node_ptr array = json_load("[1,]");
    ASSERT_EQ(1u, array->as_array().size());
    EXPECT_EQ(1.0, array->as_array().get_number(0));
    json_node_ptr object = json_load("{\"a\":1,}");
    ASSERT_EQ(1u, object->as_object().size());
    EXPECT_EQ(1.0, object->as_object().get_number("a"));
    EXPECT_TRUE(json_load("[]")->as_array().empty());
    EXPECT_TRUE(json_load("{}")->as_object().empty());
    EXPECT_TRUE(json_load("{ }")->as_object().empty());
}

TEST(JsonReaderTest, DuplicateMemberThrows)
{
    // The check runs at every nesting level, and equal values do not excuse a repeated name.
    EXPECT_THROW(json_load("{\"a\":1,\"a\":2}"), json_duplicate_key_exception);
    EXPECT_THROW(json_load("[{\"x\":{\"b\":1,\"b\":1}}]"), json_duplicate_key_exception);
    EXPECT_NO_THROW(json_load("{\"a\":1,\"A\":2}"));  // names keep their case
}

TEST(JsonReaderTest, UnknownWordsThrow)
{
    // Words must be exactly true, false or null in lowercase; a prefix, an extra letter, a
    // capital, an unknown word or input that ends inside a word all throw.
    EXPECT_THROW(json_load("[tru]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[nul]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[nulll]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[True]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[undefined]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[true"), json_invalid_data_exception);  // input ends inside the word
}

TEST(JsonReaderTest, RootMustBeObjectOrArray)
{
    // Even well-formed scalars are refused as roots.
    EXPECT_THROW(json_load("1"), json_invalid_data_exception);
    EXPECT_THROW(json_load("\"text\""), json_invalid_data_exception);
    EXPECT_THROW(json_load("true"), json_invalid_data_exception);
    EXPECT_THROW(json_load("null"), json_invalid_data_exception);
}

TEST(JsonReaderTest, EmptyInputThrows)
{
    // An empty string, white space only and an empty stream all throw rather than yield an empty
    // pointer.
    EXPECT_THROW(json_load(std::string()), json_invalid_data_exception);
    EXPECT_THROW(json_load(" \n\t "), json_invalid_data_exception);
    std::istringstream empty;
    EXPECT_THROW(json_load(empty), json_invalid_data_exception);
}

TEST(JsonReaderTest, WhatFollowsTheRootIsNotRead)
{
    // Reading stops at the root's closing bracket, so anything after it is never looked at.
    EXPECT_NO_THROW(json_load("{} trailing garbage ]]"));
    // The stream is left just after the first root, so a second json_load on the same stream reads
    // "[2]".
    std::istringstream input("[1] [2]");
    json_node_ptr first = json_load(input);
    json_node_ptr second = json_load(input);
    EXPECT_EQ(1.0, first->as_array().get_number(0));
    EXPECT_EQ(2.0, second->as_array().get_number(0));
}

TEST(JsonReaderTest, MalformedContainersThrow)
{
    // Cases include missing closers, missing commas or colons, an unquoted name, a leading or
    // doubled comma, mismatched brackets, a colon inside an array, a member with no value, and an
    // unknown character.
    const char* cases[] = {
        "{",           "[",           "{\"a\"",       "{\"a\":",     "{\"a\":1",   "[1",
        "[1 2]",       "{\"a\" 1}",   "{a:1}",        "{\"a\":1 \"b\":2}", "[,]",   "[1,,2]",
        "{,}",         "[}",          "{]",           "[\"a\":1]",   "{\"a\":}",   "[#]",
        "{\"a\":1]",   "[1}",
    };
    for (const char* text : cases) {
        // The streamed text names the failing case in the test output.
        EXPECT_THROW(json_load(text), json_invalid_data_exception) << text;
    }
}

TEST(JsonReaderTest, UnterminatedStringIsNoCrashAndTheDocumentFails)
{
    EXPECT_THROW(json_load("[\"abc"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[\"abc\\"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[\"\\u00"), json_invalid_data_exception);
    EXPECT_THROW(json_load("{\"ab"), json_invalid_data_exception);
}

TEST(JsonReaderTest, SimpleEscapes)
{
    EXPECT_EQ("\b\f\n\r\t\"\\/", ReadString("\"\\b\\f\\n\\r\\t\\\"\\\\\\/\""));
    // An unknown escape letter yields the letter itself rather than an error.
    EXPECT_EQ("q", ReadString("\"\\q\""));  // any other character gives itself
    // A raw tab inside a string is kept as it stands.
    EXPECT_EQ("a b\tc", ReadString("\"a b\tc\""));  // raw white space kept
}

TEST(JsonReaderTest, UnicodeEscapesReadAsUtf8)
{
    EXPECT_EQ("A", ReadString("\"\\u0041\""));
    EXPECT_EQ(std::string("\0", 1), ReadString("\"\\u0000\""));
    EXPECT_EQ("\x7F", ReadString("\"\\u007f\""));
    EXPECT_EQ("\xC3\xA9", ReadString("\"\\u00e9\""));
    EXPECT_EQ("\xC3\xA9", ReadString("\"\\u00E9\""));
    // Boundary values on each side of the one-, two- and three-byte UTF-8 lengths, with hex digits
    // accepted in either case.
    EXPECT_EQ("\xC2\x80", ReadString("\"\\u0080\""));
    EXPECT_EQ("\xDF\xBF", ReadString("\"\\u07ff\""));
    EXPECT_EQ("\xE0\xA0\x80", ReadString("\"\\u0800\""));
    EXPECT_EQ("\xE2\x82\xAC", ReadString("\"\\u20ac\""));
    EXPECT_EQ("\xEF\xBF\xBF", ReadString("\"\\uffff\""));
    // The literal is split after \xBC so that "c" is not taken as a further hex digit of that
    // escape.
    EXPECT_EQ("K\xC3\xBC" "che", ReadString("\"K\\u00fcche\""));
}

TEST(JsonReaderTest, SurrogatePairsCombine)
{
    // A high surrogate escape followed directly by a low one combines into one code point above
    // U+FFFF, written as four bytes; the last two cases are the lowest and highest such pair.
    EXPECT_EQ("\xF0\x9F\x98\x80", ReadString("\"\\ud83d\\ude00\""));
    EXPECT_EQ("\xF0\x90\x80\x80", ReadString("\"\\uD800\\uDC00\""));
    EXPECT_EQ("\xF4\x8F\xBF\xBF", ReadString("\"\\udbff\\udfff\""));
}

TEST(JsonReaderTest, LoneSurrogatesReadAsReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    // A surrogate that gets no partner becomes U+FFFD, and whatever follows is read normally; in
    // the sixth case the first high surrogate is lone because the next escape is also high, and
    // that one then pairs with the low.
    EXPECT_EQ(fffd, ReadString("\"\\ud83d\""));
    EXPECT_EQ(fffd + "x", ReadString("\"\\ud83dx\""));
    EXPECT_EQ(fffd, ReadString("\"\\ude00\""));
    EXPECT_EQ(fffd + "\n", ReadString("\"\\ud83d\\n\""));
    EXPECT_EQ(fffd + "A", ReadString("\"\\ud83d\\u0041\""));
    EXPECT_EQ(fffd + "\xF0\x9F\x98\x80", ReadString("\"\\ud83d\\ud83d\\ude00\""));
    EXPECT_EQ(fffd + fffd, ReadString("\"\\ude00\\ude00\""));
}

TEST(JsonReaderTest, NonHexUnicodeEscapeIsInvalid)
{
    // Exactly four hex digits are required, even for the second half of a would-be pair.
    EXPECT_THROW(json_load("[\"\\u00g9\"]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[\"\\u12\"]"), json_invalid_data_exception);
    EXPECT_THROW(json_load("[\"\\ud83d\\uzzzz\"]"), json_invalid_data_exception);
}

TEST(JsonReaderTest, RawUtf8KeptAndStrayBytesReadAsTheirCharacters)
{
    // A byte that starts no well-formed sequence is what the writer escapes as
    // "\u00XX": it reads as that character, so a saved document reads back as it was.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xE9", "\xC3\xA9"},
        {"of\xE6", "of\xC3\xA6"},
        {"a\xC3", "a\xC3\x83"},                        // a sequence cut short at the end
        {"\xC3(", "\xC3\x83("},                         // ... or by a plain byte
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                // overlong
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},     // a surrogate
        {"\xE9\\u00e9", "\xC3\xA9\xC3\xA9"},               // beside an escape
        {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9\xC3\xBF\xC3\xA9"},
    };
    // Each byte that starts no well-formed sequence becomes the character with that byte value,
    // written as two UTF-8 bytes, so lone 0xE9 reads as C3 A9; well-formed sequences and following
    // plain bytes are copied unchanged.
    for (const auto& [raw, read] : cases) EXPECT_EQ(read, ReadString("\"" + raw + "\"")) << raw;
}

TEST(JsonReaderTest, NamesThatSaveAlikeAreDuplicatesAlready)
{
    // Were the stray byte kept, the object would load, save both names as "of\u00e6"
    // and the saved text would be refused.
    EXPECT_THROW(json_load("{\"of\xE6\":1,\"of\\u00e6\":2}"), json_duplicate_key_exception);
    // A stray byte in both a name and a value: after one save the text is stable, so saving the
    // reloaded text gives the same bytes.
    const json_node_ptr once = json_load("{\"of\xE6\":1,\"x\\u00e6\":[\"\xFF\"]}");
    const std::string saved = json_save(once, false);
    EXPECT_EQ(saved, json_save(json_load(saved), false));
}

TEST(JsonReaderTest, Numbers)
{
    // Beyond strict JSON, a leading plus, a missing integer part (".5") and a missing fraction
    // ("5.") are accepted.
    EXPECT_EQ(0.0, ReadNumber("0"));
    EXPECT_EQ(42.0, ReadNumber("42"));
    EXPECT_EQ(-42.0, ReadNumber("-42"));
    EXPECT_EQ(3.0, ReadNumber("+3"));
    EXPECT_EQ(0.5, ReadNumber(".5"));
    EXPECT_EQ(5.0, ReadNumber("5."));
    EXPECT_EQ(1000.0, ReadNumber("1e3"));
    EXPECT_EQ(0.01, ReadNumber("1E-2"));
    EXPECT_EQ(250.0, ReadNumber("2.5e+2"));
    // Both sides round the same unrepresentable integer to the nearest double, so this checks that
    // reading rounds as the compiler does.
    EXPECT_EQ(9007199254740993.0, ReadNumber("9007199254740993"));
    // Underflow gives zero, while overflow such as 1e400 throws in the next test.
    EXPECT_EQ(0.0, ReadNumber("1e-400"));  // underflow reads as zero
    EXPECT_EQ(1.5, json_load("{\"a\":1.5}")->as_object().get_number("a"));
}

TEST(JsonReaderTest, InvalidNumbersThrow)
{
    // Each run is placed in an array; repeated signs or points, a sign, point or exponent marker
    // alone, an exponent without digits, and values beyond double range all throw.
    for (const char* run : {"1-2", "--1", "+-1", "++1", "-", "+", ".", "1e", "1e+", "1..2", "1.2.3", "e5", "1e400",
                            "-1e400"}) {
        EXPECT_THROW(json_load(std::string("[") + run + "]"), json_invalid_data_exception) << run;
    }
}

TEST(JsonReaderTest, NestingUpToTheLimitReads)
{
    std::string text = std::string(json_max_read_depth, '[') + std::string(json_max_read_depth, ']');
    json_node_ptr root = json_load(text);
    // The walk follows element 0 down to the innermost empty array, and starts at 1 so that the
    // root is counted.
    int depth = 1;
    for (json_node* node = root.get(); !node->as_array().empty(); node = node->as_array().get_node(0).get())
        ++depth;
    EXPECT_EQ(json_max_read_depth, depth);

    std::string objects;
    // For a limit of 3 this builds {"a":{"a":{}}}: two wrapping objects, the innermost {}, then
    // two closing braces.
    for (int i = 0; i < json_max_read_depth - 1; ++i)
        objects += "{\"a\":";
    objects += "{}" + std::string(json_max_read_depth - 1, '}');
    EXPECT_NO_THROW(json_load(objects));
}

TEST(JsonReaderTest, NestingBeyondTheLimitThrowsInvalidData)
{
    // One level more than the limit throws invalid data, for arrays and objects alike.
    std::string text = std::string(json_max_read_depth + 1, '[') + std::string(json_max_read_depth + 1, ']');
    EXPECT_THROW(json_load(text), json_invalid_data_exception);

    std::string objects;
    for (int i = 0; i < json_max_read_depth; ++i)
        objects += "{\"a\":";
    objects += "{}" + std::string(json_max_read_depth, '}');
    EXPECT_THROW(json_load(objects), json_invalid_data_exception);

    // Far deeper than any stack would take with a recursive reader.
    EXPECT_THROW(json_load(std::string(1000000, '[')), json_invalid_data_exception);
    // Alternating arrays and objects means both kinds count toward the same depth; the text is
    // also unterminated, so the test only shows that loading ends in an exception and not in a
    // crash.
    std::string mixed;
    for (int i = 0; i < 200000; ++i)
        mixed += "[{\"k\":";
    EXPECT_THROW(json_load(mixed), json_invalid_data_exception);
    // The same deep input through the stream overload.
    std::istringstream deepStream(std::string(1000000, '['));
    EXPECT_THROW(json_load(deepStream), json_invalid_data_exception);
}

TEST(JsonReaderTest, StreamAndTextAgree)
{
    // Comparing the saved forms shows that the text and stream overloads build equal trees.
    const std::string text = "{\"name\":\"K\\u00fcche\",\"level\":[1,2.5,true,null],\"x\":{}}";
    std::istringstream input(text);
    EXPECT_EQ(json_save(json_load(text), false), json_save(json_load(input), false));
}

TEST(JsonReaderTest, LoadFile)
{
    TestEnvironment::WriteText("rule.json", "{\"name\":\"Night\",\"enabled\":true}");
    json_node_ptr root = json_load_file("rule.json");
    EXPECT_EQ("Night", root->as_object().get_string("name"));
    // A missing file and a directory both surface as invalid data, not as a separate file error.
    EXPECT_THROW(json_load_file("missing.json"), json_invalid_data_exception);
    EXPECT_THROW(json_load_file("."), json_invalid_data_exception);
}

}  // namespace
