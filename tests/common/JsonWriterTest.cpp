/*
 * Checks json_save in pretty and compact form, along with number formatting, string escaping,
 * member order and the pointer, reference, stream and file overloads. The fixture resets the
 * indentation set by json_set_whitespace before and after each test, since that setting persists
 * from one save to the next. Number and String save one value inside an array and strip the
 * brackets, so a single value's text can be compared. Several tests reload what was saved, to show
 * that writer and reader agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "common/json/json.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Every test starts from the initial settings (one tab per level) and leaves them so.
class JsonWriterTest : public ::testing::Test {
protected:
    // Resetting in both places means a test that fails after changing the indentation cannot
    // affect the next test.
    void SetUp() override { json_set_whitespace(1, '\t'); }
    void TearDown() override { json_set_whitespace(1, '\t'); }

    // The compact save of [2.5] is "[2.5]", five characters, and substr(1, 3) keeps "2.5".
    static std::string Number(double value)
    {
        json_array_ptr array = json_create_array();
        array->insert_number(value);
        std::string text = json_save(array, false);
        return text.substr(1, text.size() - 2);
    }

    // Only the brackets are cut, so the quotes stay and the escaping is visible.
    static std::string String(const std::string& value)
    {
        json_array_ptr array = json_create_array();
        array->insert_string(value);
        std::string text = json_save(array, false);
        return text.substr(1, text.size() - 2);
    }

    // The description's example: a = 1, b = [true, "x"].
    static json_object_ptr Example()
    {
        json_object_ptr object = json_create_object();
        object->set_number("a", 1);
        // insert_array returns a reference into the object's own tree, so the elements added below
        // are saved with it.
        json_array_node& b = object->insert_array("b");
        b.insert_bool(true);
        b.insert_string("x");
        return object;
    }
};

TEST_F(JsonWriterTest, TheEightLineExample)
{
    // Two spaces per level; a container member puts its name and a line feed on one line, then
    // opens at the member's indent on the next, and a final line feed ends the document.
    json_set_whitespace(2, ' ');
    EXPECT_EQ("{\n"
              "  \"a\": 1,\n"
              "  \"b\": \n"
              "  [\n"
              "    true,\n"
              "    \"x\"\n"
              "  ]\n"
              "}\n",
              json_save(Example(), true));
    // The compact form has no spaces or line feeds at all.
    EXPECT_EQ("{\"a\":1,\"b\":[true,\"x\"]}", json_save(Example(), false));
}

TEST_F(JsonWriterTest, InitialIndentationIsOneTab)
{
    EXPECT_EQ("{\n\t\"a\": 1,\n\t\"b\": \n\t[\n\t\ttrue,\n\t\t\"x\"\n\t]\n}\n", json_save(Example(), true));
}

TEST_F(JsonWriterTest, NestedContainersInArraysIndentThemselves)
{
    json_set_whitespace(2, ' ');
    // A container that is an array element opens on its own line at the element's indent, an empty
    // one closes on the following line rather than as [], and the comma follows the closing
    // bracket.
    json_node_ptr root = json_load("[{\"k\":[]},[1],{}]");
    EXPECT_EQ("[\n"
              "  {\n"
              "    \"k\": \n"
              "    [\n"
              "    ]\n"
              "  },\n"
              "  [\n"
              "    1\n"
              "  ],\n"
              "  {\n"
              "  }\n"
              "]\n",
              json_save(root, true));
    EXPECT_EQ("[{\"k\":[]},[1],{}]", json_save(root, false));
}

TEST_F(JsonWriterTest, EmptyContainers)
{
    // A pretty empty container takes two lines, while a compact one takes two characters.
    EXPECT_EQ("{\n}\n", json_save(json_create_object(), true));
    EXPECT_EQ("{}", json_save(json_create_object(), false));
    EXPECT_EQ("[\n]\n", json_save(json_create_array(), true));
    EXPECT_EQ("[]", json_save(json_create_array(), false));
}

TEST_F(JsonWriterTest, IndentationStopsAt64Levels)
{
    json_set_whitespace(2, ' ');
    json_array_ptr root = json_create_array();
    json_array_node* node = root.get();
    // The root plus 69 nested arrays put the number at level 70.
    for (int i = 0; i < 69; ++i)
        node = &node->insert_array();
    node->insert_number(7);  // at level 70
    std::string text = json_save(root, true);
    // Indentation stops growing at 64 levels: 64 × 2 = 128 spaces, and no run of 129 spaces occurs
    // anywhere.
    EXPECT_NE(std::string::npos, text.find("\n" + std::string(128, ' ') + "7\n"));
    EXPECT_EQ(std::string::npos, text.find(std::string(129, ' ')));
    EXPECT_EQ(std::string::npos, json_save(root, false).find(' '));
}

TEST_F(JsonWriterTest, MembersInByteOrder)
{
    json_object_ptr object = json_create_object();
    // Insertion order is ignored and names are sorted by byte value, so "A" (0x41) comes before
    // "B" (0x42), which comes before "a" (0x61).
    object->set_number("B", 1);
    object->set_number("a", 2);
    object->set_number("A", 3);
    EXPECT_EQ("{\"A\":3,\"B\":1,\"a\":2}", json_save(object, false));
}

TEST_F(JsonWriterTest, WholeNumbersAreExact)
{
    // Whole numbers up to 2^53 in magnitude are written with every digit, avoiding the six-digit
    // rounding shown below, and -0.0 loses its sign.
    EXPECT_EQ("1000000", Number(1000000));
    EXPECT_EQ("-42", Number(-42));
    EXPECT_EQ("0", Number(0));
    EXPECT_EQ("0", Number(-0.0));
    EXPECT_EQ("3", Number(3));
    EXPECT_EQ("255", Number(255));
    EXPECT_EQ("16777215", Number(16777215));
    EXPECT_EQ("1234567", Number(1234567));
    EXPECT_EQ("1700000000", Number(1700000000));
    EXPECT_EQ("9007199254740992", Number(9007199254740992.0));
    EXPECT_EQ("-9007199254740992", Number(-9007199254740992.0));
}

TEST_F(JsonWriterTest, NonFiniteNumbersAreWrittenAsNull)
{
    // Non-finite values have no JSON form, so they read back as null, not as numbers.
    EXPECT_EQ("null", Number(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ("null", Number(std::numeric_limits<double>::infinity()));
    EXPECT_EQ("null", Number(-std::numeric_limits<double>::infinity()));
}

TEST_F(JsonWriterTest, OtherNumbersInTheStreamDefaultForm)
{
    // Other values use default stream output with six significant digits, switching to scientific
    // when the exponent is below -4 or at least 6: 0.0001 stays fixed, 0.00001 becomes 1e-05,
    // 123456.7 rounds to 123457, and 1234567.5 becomes 1.23457e+06.
    EXPECT_EQ("0.1", Number(0.1));
    EXPECT_EQ("2.5", Number(2.5));
    EXPECT_EQ("-2.5", Number(-2.5));
    EXPECT_EQ("0.0001", Number(0.0001));
    EXPECT_EQ("1e-05", Number(0.00001));
    EXPECT_EQ("1.23457e+06", Number(1234567.5));
    EXPECT_EQ("3.14159", Number(3.14159265));
    EXPECT_EQ("1.80144e+16", Number(18014398509481984.0));  // whole, but beyond 2^53
    EXPECT_EQ("1e+300", Number(1e300));
    EXPECT_EQ("123457", Number(123456.7));
    for (double value : {0.1, 2.5, 1e-05, 1234567.5, 0.3333333, 42.0, -7.0}) {
        std::ostringstream stream;
        stream << value;
        // Whole values such as 42 and -7 are skipped because they take the exact-digit path.
        if (std::trunc(value) != value) {
            EXPECT_EQ(stream.str(), Number(value)) << value;
        }
    }
}

TEST_F(JsonWriterTest, ControlCharactersAndQuotesEscaped)
{
    // Slash is not escaped on output, although the reader accepts \/.
    EXPECT_EQ("\"\\b\\t\\n\\f\\r\\\"\\\\/\"", String("\b\t\n\f\r\"\\/"));
    EXPECT_EQ("\"\\u0000\\u0001\\u000b\\u001f\\u007f\"", String(std::string("\0\x01\x0b\x1f\x7f", 5)));
    EXPECT_EQ("\" ~\"", String(" ~"));
}

TEST_F(JsonWriterTest, WellFormedUtf8WrittenAsItStands)
{
    EXPECT_EQ("\"K\xC3\xBC" "che\"", String("K\xC3\xBC" "che"));
    EXPECT_EQ("\"\xE2\x82\xAC\"", String("\xE2\x82\xAC"));
    EXPECT_EQ("\"\xF0\x9F\x98\x80\"", String("\xF0\x9F\x98\x80"));
    EXPECT_EQ("\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"",
              String("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"));
}

TEST_F(JsonWriterTest, InvalidUtf8BytesEscaped)
{
    EXPECT_EQ("\"\\u00e9\"", String("\xE9"));                      // a Latin-1 byte alone
    EXPECT_EQ("\"\\u00e9t\\u00e9\"", String("\xE9t\xE9"));
    EXPECT_EQ("\"\\u00c0\\u00af\"", String("\xC0\xAF"));           // overlong
    EXPECT_EQ("\"\\u00e0\\u0080\\u0080\"", String("\xE0\x80\x80"));  // overlong
    EXPECT_EQ("\"\\u00ed\\u00a0\\u0080\"", String("\xED\xA0\x80"));  // a surrogate
    EXPECT_EQ("\"\\u00f4\\u0090\\u0080\\u0080\"", String("\xF4\x90\x80\x80"));  // beyond U+10FFFF
    EXPECT_EQ("\"\\u00f5\\u00ff\"", String("\xF5\xFF"));
    EXPECT_EQ("\"\\u00e2\\u0082\"", String("\xE2\x82"));           // cut short
    EXPECT_EQ("\"\\u00e2\\u0082x\"", String("\xE2\x82x"));
    EXPECT_EQ("\"\\u0080\"", String("\x80"));                      // a lone continuation byte
    // A lead byte followed by another lead byte is escaped alone, and scanning resumes at the next
    // byte, so the good character after it is copied raw.
    EXPECT_EQ("\"\\u00c3\xC3\xA9\"", String("\xC3\xC3\xA9"));      // bad lead, then a good character
}

TEST_F(JsonWriterTest, MemberNamesEscapedLikeStrings)
{
    json_object_ptr object = json_create_object();
    object->set_null("q\"\n\xE9\xC3\xA9");
    // Names follow the same rules: the quote, the line feed and the stray byte are escaped, while
    // well-formed UTF-8 stays raw.
    EXPECT_EQ("{\"q\\\"\\n\\u00e9\xC3\xA9\":null}", json_save(object, false));
}

TEST_F(JsonWriterTest, ForeignNamesRoundTrip)
{
    // An app's escaped name reaches other apps as UTF-8, and reads back the same.
    json_node_ptr read = json_load("{\"name\":\"\\u00c9tage \\u20ac \\ud83d\\ude00\"}");
    // Escapes read as UTF-8 and are saved raw, not re-escaped, so the text changes form after one
    // save but the value does not.
    const std::string expected = "\xC3\x89tage \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(expected, read->as_object().get_string("name"));
    std::string text = json_save(read, false);
    EXPECT_EQ("{\"name\":\"" + expected + "\"}", text);
    EXPECT_EQ(expected, json_load(text)->as_object().get_string("name"));
    // The byte E9 alone is still written as the six characters, which now read as UTF-8.
    json_object_ptr latin = json_create_object();
    latin->set_string("n", "\xE9");
    EXPECT_EQ("{\"n\":\"\\u00e9\"}", json_save(latin, false));
    // The escape reads back as two bytes, not the original single byte, so the value changes once
    // and then stays stable.
    EXPECT_EQ("\xC3\xA9", json_load(json_save(latin, false))->as_object().get_string("n"));
}

TEST_F(JsonWriterTest, ScalarsAndBools)
{
    json_array_ptr array = json_create_array();
    array->insert_bool(true);
    array->insert_bool(false);
    array->insert_null();
    EXPECT_EQ("[true,false,null]", json_save(array, false));
    // Unlike json_load, saving accepts a scalar root, and the pretty form still ends with a line
    // feed.
    EXPECT_EQ("\"x\"\n", json_save(json_create_string("x"), true));
    EXPECT_EQ("2.5", json_save(json_create_number(2.5), false));
}

TEST_F(JsonWriterTest, EmptySlotsWriteAsNull)
{
    json_array_node array;
    array.push_back(json_node_ptr());
    json_object_node object;
    // operator[] adds the name with an empty pointer; empty slots are written as null rather than
    // throwing.
    object["hole"];
    EXPECT_EQ("[null]", json_save(array, false));
    EXPECT_EQ("{\"hole\":null}", json_save(object, false));
}

TEST_F(JsonWriterTest, StreamTextFileAndReferenceFormsAgree)
{
    json_object_ptr root = Example();
    const json_object_node& reference = *root;
    const std::string pretty = json_save(root, true);
    EXPECT_EQ(pretty, json_save(reference, true));

    std::ostringstream byPointer, byReference;
    json_save(root, byPointer, false);
    json_save(reference, byReference, false);
    EXPECT_EQ(json_save(root, false), byPointer.str());
    EXPECT_EQ(json_save(root, false), byReference.str());

    // The file is first filled with 1000 characters, longer than the pretty text, so equality
    // below shows it was truncated.
    TestEnvironment::WriteText("out.json", std::string(1000, 'z'));
    json_save_file(root, "out.json", true);
    EXPECT_EQ(pretty, TestEnvironment::ReadText("out.json"));  // truncated, not appended
    json_save_file(reference, "out2.json", false);
    EXPECT_EQ(json_save(root, false), TestEnvironment::ReadText("out2.json"));
    EXPECT_EQ(json_save(root, false), json_save(json_load_file("out.json"), false));
}

TEST_F(JsonWriterTest, NullPointerAndUnwritableFileThrowArgument)
{
    std::ostringstream stream;
    // All three overloads reject an empty pointer with json_argument_exception, and a path whose
    // folder does not exist raises the same type.
    EXPECT_THROW(json_save(json_node_ptr(), false), json_argument_exception);
    EXPECT_THROW(json_save(json_node_ptr(), stream, true), json_argument_exception);
    EXPECT_THROW(json_save_file(json_node_ptr(), "x.json", true), json_argument_exception);
    EXPECT_THROW(json_save_file(Example(), "no/such/folder/x.json", true), json_argument_exception);
}

TEST_F(JsonWriterTest, ReadWriteRoundTrip)
{
    // Members are already in byte order and the numbers have exact short forms, so a compact save
    // reproduces the text byte for byte.
    const std::string text =
        "{\"actions\":[{\"device\":\"1A.2B.3C\",\"key\":\"On\",\"level\":255}],\"enabled\":true,"
        "\"id\":3,\"name\":\"Evening \\\"lights\\\"\",\"offset\":-0.5,\"sunrise\":null}";
    EXPECT_EQ(text, json_save(json_load(text), false));
    json_set_whitespace(2, ' ');
    // Going through a pretty save with two spaces and back gives the original, so pretty layout
    // adds only white space that the reader skips.
    EXPECT_EQ(text, json_save(json_load(json_save(json_load(text), true)), false));
}

}  // namespace
