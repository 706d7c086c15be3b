/*
 * Checks the JSON node classes: the exception types and their fixed texts, the factory functions
 * and each node's class tests, the as_* casts, and the object and array containers' insert, set,
 * get and remove rules. Containers hold nodes through pointer handles, so a node passed to
 * insert_node is the very node the caller keeps, and a copied object shares its children. Missing
 * members and wrong classes raise json_invalid_cast_exception; a taken name, an empty pointer or
 * an index beyond the end raise json_argument_exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "common/Exception.h"
#include "common/json/json.h"

namespace {

// Compile-time checks: JSON errors derive from std::exception but not from the project's
// Exception, so a handler for Exception does not catch them, while one handler for json_exception
// catches all four specific kinds.
static_assert(std::is_base_of<std::exception, json_exception>::value, "json_exception is a standard exception");
static_assert(!std::is_base_of<Exception, json_exception>::value, "json_exception is not in the hub's family");
static_assert(std::is_base_of<json_exception, json_argument_exception>::value, "");
static_assert(std::is_base_of<json_exception, json_invalid_cast_exception>::value, "");
static_assert(std::is_base_of<json_exception, json_invalid_data_exception>::value, "");
static_assert(std::is_base_of<json_exception, json_duplicate_key_exception>::value, "");

// Iterating an object yields pairs whose first element is the member name; the names come back in
// the object's own order.
std::vector<std::string> Names(const json_object_node& object)
{
    std::vector<std::string> names;
    for (const auto& member : object)
        names.push_back(member.first);
    return names;
}

TEST(JsonExceptionTest, FixedTexts)
{
    EXPECT_STREQ("Argument value does not fall within the expected range.", json_argument_exception().what());
    EXPECT_STREQ("Invalid JSON cast.", json_invalid_cast_exception().what());
    EXPECT_STREQ("Invalid JSON data.", json_invalid_data_exception().what());
    EXPECT_STREQ("Invalid JSON data, duplicate item.", json_duplicate_key_exception().what());
    // Caught through the base class, what() still gives the derived type's text.
    try {
        throw json_duplicate_key_exception();
    } catch (const json_exception& e) {
        EXPECT_STREQ("Invalid JSON data, duplicate item.", e.what());
    }
}

TEST(JsonNodeTest, FactoriesMakeEachClass)
{
    json_node_ptr nodes[] = {json_create_object(), json_create_array(),  json_create_string("x"),
                             json_create_number(2), json_create_bool(true), json_create_null()};
    // The factories are listed in the order object, array, string, number, bool, null, so for
    // index i exactly the i-th class test is true.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(i == 0, nodes[i]->is_object()) << i;
        EXPECT_EQ(i == 1, nodes[i]->is_array()) << i;
        EXPECT_EQ(i == 2, nodes[i]->is_string()) << i;
        EXPECT_EQ(i == 3, nodes[i]->is_number()) << i;
        EXPECT_EQ(i == 4, nodes[i]->is_bool()) << i;
        EXPECT_EQ(i == 5, nodes[i]->is_null()) << i;
    }
    EXPECT_EQ("x", nodes[2]->as_string());
    EXPECT_EQ(2.0, nodes[3]->as_number());
    EXPECT_TRUE(nodes[4]->as_bool());
    EXPECT_TRUE(json_create_object()->empty());
    EXPECT_TRUE(json_create_array()->empty());
}

TEST(JsonNodeTest, WrongCastThrows)
{
    // as_* never converts between classes: a string does not read as a number or bool, and a
    // number does not read as a string.
    json_node_ptr text = json_create_string("x");
    EXPECT_THROW(text->as_object(), json_invalid_cast_exception);
    EXPECT_THROW(text->as_array(), json_invalid_cast_exception);
    EXPECT_THROW(text->as_number(), json_invalid_cast_exception);
    EXPECT_THROW(text->as_bool(), json_invalid_cast_exception);
    json_node_ptr number = json_create_number(1);
    EXPECT_THROW(number->as_string(), json_invalid_cast_exception);
    json_node_ptr nullNode = json_create_null();
    // The const overloads on a null node refuse every cast the same way.
    const json_node& constNull = *nullNode;
    EXPECT_THROW(constNull.as_string(), json_invalid_cast_exception);
    EXPECT_THROW(constNull.as_number(), json_invalid_cast_exception);
    EXPECT_THROW(constNull.as_bool(), json_invalid_cast_exception);
    EXPECT_THROW(constNull.as_object(), json_invalid_cast_exception);
    EXPECT_THROW(constNull.as_array(), json_invalid_cast_exception);
}

TEST(JsonNodeTest, AsGivesModifiableReferencesAndConstCopies)
{
    json_node_ptr number = json_create_number(1);
    // Non-const as_* give references into the node, so assigning or appending through them changes
    // its stored value.
    number->as_number() = 7.5;
    EXPECT_EQ(7.5, number->as_number());
    json_node_ptr flag = json_create_bool(false);
    flag->as_bool() = true;
    EXPECT_TRUE(flag->as_bool());
    json_node_ptr text = json_create_string("a");
    text->as_string() += "b";
    EXPECT_EQ("ab", text->as_string());

    const json_node& constNumber = *number;
    // Read through a const reference, the value lands in a local; changing that local leaves the
    // node at 7.5.
    double copy = constNumber.as_number();
    copy = 1;
    EXPECT_EQ(7.5, number->as_number());
    (void)copy;
}

TEST(JsonObjectTest, MembersByName)
{
    json_object_ptr object = json_create_object();
    EXPECT_FALSE(object->is_defined("a"));
    object->set_number("a", 1);
    object->set_string("s", "text");
    object->set_bool("b", true);
    object->set_null("n");
    // insert_object and insert_array return a reference to the new child, so it can be filled in
    // the same expression.
    object->insert_object("o").set_number("x", 2);
    object->insert_array("l").insert_number(3);

    EXPECT_TRUE(object->is_defined("a"));
    EXPECT_EQ(1.0, object->get_number("a"));
    EXPECT_EQ("text", object->get_string("s"));
    EXPECT_TRUE(object->get_bool("b"));
    EXPECT_EQ(2.0, object->get_object("o").get_number("x"));
    EXPECT_EQ(3.0, object->get_array("l").get_number(0));

    // The by-name is_* test the class of the named member; "a" holds a number, so is_string("a")
    // is false.
    EXPECT_TRUE(object->is_number("a"));
    EXPECT_TRUE(object->is_string("s"));
    EXPECT_TRUE(object->is_bool("b"));
    EXPECT_TRUE(object->is_null("n"));
    EXPECT_TRUE(object->is_array("l"));
    EXPECT_TRUE(object->is_object("o"));
    EXPECT_FALSE(object->is_string("a"));
    // The node's own class tests stay reachable next to the by-name ones.
    EXPECT_TRUE(object->is_object());
    EXPECT_FALSE(object->is_array());

    // get_number and get_string return references too, so the member changes in place, as get_node
    // then shows.
    object->get_number("a") = 5;
    EXPECT_EQ(5.0, object->get_number("a"));
    object->get_string("s") = "changed";
    EXPECT_EQ("changed", object->get_node("s")->as_string());

    const json_object_node& constObject = *object;
    EXPECT_EQ(5.0, constObject.get_number("a"));
    EXPECT_EQ("changed", constObject.get_string("s"));
    EXPECT_TRUE(constObject.get_bool("b"));
    EXPECT_EQ(2.0, constObject.get_object("o").get_number("x"));
    EXPECT_EQ(1u, constObject.get_array("l").size());
}

TEST(JsonObjectTest, MissingMemberThrowsInvalidCast)
{
    json_object_ptr object = json_create_object();
    // A missing name raises json_invalid_cast_exception for get_* and is_* alike; is_defined is
    // the test that does not throw. A member of another class raises the same exception.
    EXPECT_THROW(object->get_node("x"), json_invalid_cast_exception);
    EXPECT_THROW(object->get_number("x"), json_invalid_cast_exception);
    EXPECT_THROW(object->get_object("x"), json_invalid_cast_exception);
    EXPECT_THROW(object->is_bool("x"), json_invalid_cast_exception);
    EXPECT_THROW(object->is_null("x"), json_invalid_cast_exception);
    object->set_string("x", "s");
    EXPECT_THROW(object->get_number("x"), json_invalid_cast_exception);
    EXPECT_THROW(object->get_array("x"), json_invalid_cast_exception);
}

TEST(JsonObjectTest, InsertOnExistingNameThrowsArgument)
{
    json_object_ptr object = json_create_object();
    json_object_node& inner = object->insert_object("a");
    inner.set_number("keep", 1);
    // Each insert on a taken name is refused and the existing child is left whole, still holding
    // keep = 1; an empty node pointer is refused too and adds no member.
    EXPECT_THROW(object->insert_object("a"), json_argument_exception);
    EXPECT_THROW(object->insert_array("a"), json_argument_exception);
    EXPECT_THROW(object->insert_node("a", json_create_null()), json_argument_exception);
    EXPECT_EQ(1.0, object->get_object("a").get_number("keep"));
    EXPECT_THROW(object->insert_node("b", json_node_ptr()), json_argument_exception);
    EXPECT_FALSE(object->is_defined("b"));
}

TEST(JsonObjectTest, InsertNodeSharesTheGivenNode)
{
    json_object_ptr object = json_create_object();
    json_node_ptr text = json_create_string("x");
    // insert_node returns the pointer it was given and stores that node, so a later change through
    // text shows in the object.
    EXPECT_EQ(text, object->insert_node("t", text));
    text->as_string() = "y";
    EXPECT_EQ("y", object->get_string("t"));
}

TEST(JsonObjectTest, SetChangesInPlaceOrReplaces)
{
    json_object_ptr object = json_create_object();
    object->set_number("n", 1);
    json_node_ptr before = object->get_node("n");
    // Setting the same class changes the stored node in place, so pointers taken earlier see the
    // new value; setting another class puts a new node under the name, and the size stays 2 for n
    // and s.
    object->set_number("n", 2);
    EXPECT_EQ(before, object->get_node("n"));  // same node, changed in place
    EXPECT_EQ(2.0, before->as_number());

    object->set_string("s", "text");
    object->set_number("s", 3);  // a string member becomes a number node
    EXPECT_TRUE(object->is_number("s"));
    EXPECT_EQ(3.0, object->get_number("s"));

    object->set_bool("s", false);
    EXPECT_TRUE(object->is_bool("s"));
    object->set_null("s");
    EXPECT_TRUE(object->is_null("s"));
    object->set_string("s", "again");
    EXPECT_EQ("again", object->get_string("s"));
    EXPECT_EQ(2u, object->size());
}

TEST(JsonObjectTest, RemoveAndMissingRemove)
{
    json_object_ptr object = json_create_object();
    object->set_null("a");
    object->remove("a");
    EXPECT_FALSE(object->is_defined("a"));
    // Removing a name that is not there raises json_argument_exception.
    EXPECT_THROW(object->remove("a"), json_argument_exception);
}

TEST(JsonObjectTest, NamesInByteOrder)
{
    json_object_ptr object = json_create_object();
    for (const char* name : {"B", "a", "A", "\xC3\xA9", "z", "_", "0"})
        object->set_null(name);
    // Members iterate in plain byte order, not letter-folded: digits, uppercase, '_', lowercase,
    // then the name whose first byte is above 0x7F.
    EXPECT_EQ((std::vector<std::string>{"0", "A", "B", "_", "a", "z", "\xC3\xA9"}), Names(*object));
}

TEST(JsonObjectTest, CopySharesChildren)
{
    json_object_ptr object = json_create_object();
    object->insert_object("child").set_number("x", 1);
    // Copying an object copies its member map but not the child nodes: the copy's child is the
    // original's, so changing x shows in both, while a member added to the copy stays out of the
    // original.
    json_object_node copy = *object;
    copy.get_object("child").set_number("x", 2);
    EXPECT_EQ(2.0, object->get_object("child").get_number("x"));
    copy.set_null("extra");
    EXPECT_FALSE(object->is_defined("extra"));
}

TEST(JsonObjectTest, EmptySlotCountsAsMissing)
{
    json_object_node object;
    // operator[] from the map interface adds the name with an empty pointer; get_node treats that
    // slot as missing, and set_number fills it.
    object["hole"];  // through the map interface: an empty pointer
    EXPECT_THROW(object.get_node("hole"), json_invalid_cast_exception);
    object.set_number("hole", 1);
    EXPECT_EQ(1.0, object.get_number("hole"));
}

TEST(JsonArrayTest, InsertAtPositionsAndEnd)
{
    // Trace of the inserts: [1], [1,"end"], [true,1,"end"], [true,null,1,"end"], then 9 and the
    // object appended, then [5] put first, giving the seven elements listed below. No position,
    // size() and npos all append.
    json_array_ptr array = json_create_array();
    array->insert_number(1);
    array->insert_string("end");
    array->insert_bool(true, 0);
    array->insert_null(1);
    array->insert_number(9, array->size());  // the element count also means the end
    array->insert_object(json_array_node::npos).set_number("x", 1);
    array->insert_array(0).insert_number(5);
    // [[5], true, null, 1, "end", 9, {"x":1}]
    ASSERT_EQ(7u, array->size());
    EXPECT_TRUE(array->get_node(0)->is_array());
    EXPECT_EQ(5.0, array->get_array(0).get_number(0));
    EXPECT_TRUE(array->is_bool(1));
    EXPECT_TRUE(array->is_null(2));
    EXPECT_TRUE(array->is_number(3));
    EXPECT_TRUE(array->is_string(4));
    EXPECT_EQ("end", array->get_string(4));
    EXPECT_EQ(9.0, array->get_number(5));
    EXPECT_EQ(1.0, array->get_object(6).get_number("x"));
    EXPECT_TRUE(array->is_object(6));
    EXPECT_TRUE(array->is_array());  // the node's own test

    json_node_ptr shared = json_create_string("shared");
    // A position of size_t(-1) also appends, so the shared node lands at index 7 and is the same
    // pointer that was passed in.
    EXPECT_EQ(shared, array->insert_node(shared, static_cast<std::size_t>(-1)));
    EXPECT_EQ(shared, array->get_node(7));
}

TEST(JsonArrayTest, IndexBeyondTheEndThrowsArgument)
{
    json_array_ptr array = json_create_array();
    // Any index at or past the size raises json_argument_exception, for reads, tests, removal and
    // set alike; an index in range but of the wrong class raises json_invalid_cast_exception
    // instead. Inserting at the size appends but one past it is refused, and the failed calls
    // leave the size at 1.
    EXPECT_THROW(array->get_node(0), json_argument_exception);
    array->insert_number(1);
    EXPECT_THROW(array->get_node(1), json_argument_exception);
    EXPECT_THROW(array->get_object(1), json_argument_exception);
    EXPECT_THROW(array->is_null(1), json_argument_exception);
    EXPECT_THROW(array->remove(1), json_argument_exception);
    EXPECT_THROW(array->set_number(1, 2), json_argument_exception);
    EXPECT_THROW(array->get_object(0), json_invalid_cast_exception);
    // Inserting beyond the end (not at it) is refused.
    EXPECT_THROW(array->insert_number(2, 2), json_argument_exception);
    EXPECT_THROW(array->insert_node(json_node_ptr()), json_argument_exception);
    EXPECT_EQ(1u, array->size());
}

TEST(JsonArrayTest, SetChangesInPlaceOrReplacesAtSamePosition)
{
    json_array_ptr array = json_create_array();
    array->insert_number(1);
    array->insert_string("s");
    array->insert_null();
    // set_* on an element of the same class keep the node, as first shows; another class replaces
    // the element at the same position, and the size stays 3.
    json_node_ptr first = array->get_node(0);
    array->set_number(0, 4);
    EXPECT_EQ(first, array->get_node(0));
    EXPECT_EQ(4.0, first->as_number());

    array->set_number(1, 2);
    EXPECT_TRUE(array->is_number(1));
    array->set_bool(1, true);
    EXPECT_TRUE(array->get_bool(1));
    array->set_string(2, "x");
    EXPECT_EQ("x", array->get_string(2));
    array->set_null(0);
    EXPECT_TRUE(array->is_null(0));
    EXPECT_EQ(3u, array->size());
}

TEST(JsonArrayTest, Remove)
{
    json_array_ptr array = json_create_array();
    array->insert_number(0);
    array->insert_number(1);
    array->insert_number(2);
    // Removal shifts later elements down: [0,1,2] becomes [0,2].
    array->remove(1);
    ASSERT_EQ(2u, array->size());
    EXPECT_EQ(0.0, array->get_number(0));
    EXPECT_EQ(2.0, array->get_number(1));
}

}  // namespace
