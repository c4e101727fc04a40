// JSON text from maps and lists, and maps and lists from JSON text. Number
// texts were computed with Python ('%f' % x, '%.2f' % x); key orders as in
// ds_map_test.cpp.
#include <json-c/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "ds_builtin_test_util.h"

namespace {

using dstest::R;
using dstest::S;

// Wraps the builtins so that a test can go from values to JSON text, or from text to a map id, in
// one call.
class JsonTest : public dstest::BuiltinTest {
protected:
    // Copies the characters into s before releasing the returned value, as the release may free
    // them. A string value without storage counts as empty text.
    std::string Encode(int m) {
        RValue text = Call("json_encode", {R(m)});
        EXPECT_EQ(text.Kind(), VALUE_STRING);
        std::string s = text.pRefString != nullptr ? text.pRefString->m_pString : "";
        RValue_Release(&text);
        return s;
    }
    // A map of one bucket, so members come in the order they were added.
    int OrderedMap() { return Number("ds_map_create", {R(1)}); }
    // The JSON text of one value, as the member "v" of an ordered map.
    std::string EncodeValue(RValue value) {
        const int m = OrderedMap();
        Do("ds_map_add", {R(m), S("v"), value});
        std::string text = Encode(m);
        Do("ds_map_destroy", {R(m)});
        return text;
    }
    int Decode(const char* text) { return Number("json_decode", {S(text)}); }
};

// The layout puts a space inside each bracket and after each colon and comma; empty containers are
// "{ }" and "[ ]". The tests compare whole texts, so any change of spacing shows up across the
// file.
TEST_F(JsonTest, EncodesMapsAndListsInTheSpacedLayout) {
    const int m = OrderedMap();
    Do("ds_map_add", {R(m), S("a"), R(1)});
    Do("ds_map_add", {R(m), S("b"), S("x")});
    EXPECT_EQ(Encode(m), "{ \"a\": 1.000000, \"b\": \"x\" }");

    EXPECT_EQ(Encode(Number("ds_map_create", {})), "{ }");

    const int withList = OrderedMap();
    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(1), R(2)});
    Do("ds_map_add_list", {R(withList), S("l"), R(l)});
    Do("ds_map_add_list", {R(withList), S("e"), R(Number("ds_list_create", {}))});
    EXPECT_EQ(Encode(withList), "{ \"l\": [ 1.000000, 2.000000 ], \"e\": [ ] }");

    // Default buckets: "b" comes before "a".
    const int d = Number("ds_map_create", {});
    Do("ds_map_add", {R(d), S("a"), R(1)});
    Do("ds_map_add", {R(d), S("b"), S("x")});
    EXPECT_EQ(Encode(d), "{ \"b\": \"x\", \"a\": 1.000000 }");
}

// Whether a number is written as a structure depends on its mark, not on whether the id exists.
// The ids here are 0 for top, 1 for inner and 2 for deep.
TEST_F(JsonTest, NestsMarkedStructures) {
    const int top = OrderedMap();
    const int inner = OrderedMap();
    const int list = Number("ds_list_create", {});
    const int deep = OrderedMap();
    Do("ds_map_add", {R(deep), S("d"), S("deep")});
    Do("ds_list_add", {R(list), R(deep), S("s")});
    // ds_list_add stored deep's id as a bare real; this mark on position 0 is what makes it encode
    // as a map.
    Do("ds_list_mark_as_map", {R(list), R(0)});
    Do("ds_map_add_list", {R(inner), S("list"), R(list)});
    Do("ds_map_add_map", {R(top), S("inner"), R(inner)});
    // The same id added without a mark stays a number, 1.000000.
    Do("ds_map_add", {R(top), S("plain"), R(inner)});
    EXPECT_EQ(Encode(top), "{ \"inner\": { \"list\": [ { \"d\": \"deep\" }, \"s\" ] }, \"plain\": 1.000000 }");
}

// Covers the edges of %f: 0.0078125 is an exact tie and rounds to the even digit, 0.007812; 1e-300
// vanishes to zero; -0.0 keeps its sign. The largest double has 309 digits before the point, so
// the encoder cannot rely on a short number buffer. NaN and the infinities are written as bare
// words, which standard JSON does not have.
TEST_F(JsonTest, NumbersHaveSixDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.000000"},
        {-2.5, "-2.500000"},
        {0.0078125, "0.007812"},
        {123456789.123456789, "123456789.123457"},
        {1e-300, "0.000000"},
        {-0.0, "-0.000000"},
        {1e300,
         "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704"
         "443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799"
         "945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000"},
        {std::numeric_limits<double>::max(),
         "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540"
         "458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133"
         "942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368."
         "000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeValue(R(c.value)), std::string("{ \"v\": ") + c.text + " }") << c.text;
}

TEST_F(JsonTest, EscapesStringsAndNames) {
    EXPECT_EQ(EncodeValue(S("\b\t\n\r\"/\\\x01\x1f\x7f \xc3\xa9")),
              "{ \"v\": \"\\b\\t\\n\\r\\\"\\/\\\\\\u0001\\u001f\x7f \xc3\xa9\" }");
    const int m = OrderedMap();
    Do("ds_map_add", {R(m), S("k\"\f/"), R(0)});
    EXPECT_EQ(Encode(m), "{ \"k\\\"\\u000c\\/\": 0.000000 }");
}

// Undefined is the exception to the test's name, as it encodes as an empty object. 64-bit, boolean
// and 32-bit integer kinds give null, even though a real of equal value would give a number.
TEST_F(JsonTest, ValuesWithoutAJsonFormAreNull) {
    RValue array;
    RValue_InitUndefined(&array);
    RValue one = R(1), two = S("2"), three = R(3);
    // Fills row 0 with two entries and row 1 with one. The encoder joins the rows into one flat
    // list, so the row boundaries are lost.
    RValue_WriteIndexed(&array, &one, valuetest::Packed(0, 0));
    RValue_WriteIndexed(&array, &two, valuetest::Packed(0, 1));
    RValue_WriteIndexed(&array, &three, valuetest::Packed(1, 0));
    // The array is still encoded after this, so it must hold its own reference to the string.
    RValue_Release(&two);
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {valuetest::Undefined(), "{ }"},
        {dstest::Int64(5), "null"},
        {dstest::Bool(true), "null"},
        {valuetest::Int32(3), "null"},
        {array, "[ 1.000000, \"2\", 3.000000 ]"},
    };
    for (const auto& c : cases) {
        RValue value;
        // Each round hands over a fresh copy; the table's array value stays with this test until
        // the release after the loop.
        RValue_CopyNew(&value, &c.value);
        EXPECT_EQ(EncodeValue(value), std::string("{ \"v\": ") + c.text + " }") << c.text;
    }
    RValue_Release(&array);

    RValue pointer;
    RValue_InitPointer(&pointer, reinterpret_cast<void*>(0x1234));
    // A pointer becomes a string, not a number: its address as sixteen hex digits with leading
    // zeros.
    EXPECT_EQ(EncodeValue(pointer), "{ \"v\": \"0000000000001234\" }");
}

// The fraction is cut off toward zero, not rounded: 3.7 gives 3 and -3.9 gives -3. -0.5 gives "0"
// without a minus sign, and 1e20, too large for a 64-bit integer, is still written in full.
TEST_F(JsonTest, MemberNamesOfNumberKeysAreTheirIntegerParts) {
    const struct {
        RValue key;
        const char* name;
    } cases[] = {
        {R(3.7), "3"}, {R(-0.5), "0"}, {R(-3.9), "-3"}, {R(1e20), "100000000000000000000"}, {dstest::Int64(-7), "-7"},
    };
    for (const auto& c : cases) {
        const int m = OrderedMap();
        Do("ds_map_add", {R(m), c.key, R(1)});
        EXPECT_EQ(Encode(m), std::string("{ \"") + c.name + "\": 1.000000 }") << c.name;
    }
    // A key without a name is left out.
    const int m = OrderedMap();
    Do("ds_map_add", {R(m), valuetest::Undefined(), R(1)});
    EXPECT_EQ(Encode(m), "{ }");
}

// Keys 3.2 and 3.7 share the name 3; with the default buckets 3.7 comes
// first, so 3.2's value replaces it, keeping the member's place.
TEST_F(JsonTest, EqualNamesKeepTheLaterValueInIterationOrder) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_add", {R(m), R(3.2), S("three point two")});
    Do("ds_map_add", {R(m), R(3.7), S("three point seven")});
    EXPECT_EQ(Encode(m), "{ \"3\": \"three point two\" }");
}

TEST_F(JsonTest, StructuresThatContainThemselvesEndInNull) {
    const int m = OrderedMap();
    Do("ds_map_add", {R(m), S("n"), R(1)});
    // The map is marked as its own member. The encoder writes null where a structure would appear
    // inside itself, which ends the recursion but keeps the members around it.
    Do("ds_map_add_map", {R(m), S("self"), R(m)});
    EXPECT_EQ(Encode(m), "{ \"n\": 1.000000, \"self\": null }");

    const int a = OrderedMap();
    const int b = OrderedMap();
    Do("ds_map_add_map", {R(a), S("b"), R(b)});
    Do("ds_map_add_map", {R(b), S("a"), R(a)});
    // The loop closes one level further down, so b is still written and null stands where a would
    // come again.
    EXPECT_EQ(Encode(a), "{ \"b\": { \"a\": null } }");

    const int l = Number("ds_list_create", {});
    Do("ds_list_add", {R(l), R(l)});
    // The list's only element is its own id, and without this mark it would be written as a plain
    // number.
    Do("ds_list_mark_as_list", {R(l), R(0)});
    const int holder = OrderedMap();
    Do("ds_map_add_list", {R(holder), S("l"), R(l)});
    EXPECT_EQ(Encode(holder), "{ \"l\": [ null ] }");
}

TEST_F(JsonTest, InvalidIndicesAndGoneStructures) {
    // These must come before the first map is created, because 0 would then be a valid id.
    EXPECT_EQ(Encode(0), "");
    EXPECT_EQ(Encode(-1), "");
    const int m = OrderedMap();
    const int gone = OrderedMap();
    Do("ds_map_add", {R(m), S("k"), R(gone)});
    Do("ds_map_add_map", {R(m), S("m"), R(gone)});
    // Takes the marked member out again, so just "k" and "stale" can appear in the text below.
    Do("ds_map_delete", {R(m), S("m")});
    Do("ds_map_destroy", {R(gone)});
    // The plain real stays a number; a mark naming a destroyed map is null.
    RValue marked = R(gone);
    // Sets the mark by hand on a real whose map is already destroyed, which yields a stale
    // reference.
    marked.kind |= KIND_MARK_DS_MAP;
    Do("ds_map_add", {R(m), S("stale"), marked});
    EXPECT_EQ(Encode(m), "{ \"k\": 1.000000, \"stale\": null }");
    EXPECT_EQ(Encode(gone), "");
    // Encoding an id that names no map gives empty text without any report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(JsonTest, DecodesNestedObjectsAndArraysIntoMarkedStructures) {
    const int m =
        Decode("{\"o\": {\"x\": [1, {\"y\": null}, \"s\"], \"t\": 2.5}, \"n\": null, \"b\": true, \"f\": false}");
    ASSERT_EQ(m, 0);
    // Four members were given, but "n" is null and is left out, so three remain.
    EXPECT_EQ(Text("ds_map_size", {R(m)}), "3");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("b")}), "1");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("f")}), "0");
    EXPECT_EQ(Text("ds_map_exists", {R(m), S("n")}), "0");
    // The object takes its id before its members.
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("o")}), "1");
    // Maps and lists are numbered separately: this 0 is a list id, although map 0 is the top map.
    EXPECT_EQ(Text("ds_map_find_value", {R(1), S("x")}), "0");
    EXPECT_EQ(Text("ds_map_find_value", {R(1), S("t")}), "2.5");
    EXPECT_EQ(Text("ds_list_find_value", {R(0), R(0)}), "1");
    // The object inside the array took map id 2, after the top map with 0 and "o" with 1. It is
    // empty because its sole member is null.
    EXPECT_EQ(Text("ds_list_find_value", {R(0), R(1)}), "map:2");
    EXPECT_EQ(Text("ds_list_find_value", {R(0), R(2)}), "\"s\"");
    EXPECT_EQ(Text("ds_map_size", {R(2)}), "0");
    // The marks make the top map own the rest.
    Do("ds_map_destroy", {R(m)});
    // Each pair is an id and a ds_exists kind, where 1 asks for a map and 2 for a list.
    for (const auto& [id, kind] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {0, 2}})
        EXPECT_EQ(Text("ds_exists", {R(id), R(kind)}), "0") << id << " " << kind;
}

// The result is a map in every case: an array goes under "default" as a list, other accepted text
// as a string.
TEST_F(JsonTest, DecodeWrapsWhatIsNoObject) {
    const int fromArray = Decode(" [1, 2] ");
    EXPECT_EQ(Text("ds_map_size", {R(fromArray)}), "1");
    // The returned key is a value this test owns, so it is released once it has been shown.
    RValue first = Call("ds_map_find_first", {R(fromArray)});
    EXPECT_EQ(dstest::Show(first), "\"default\"");
    RValue_Release(&first);
    const int list = Number("ds_map_find_value", {R(fromArray), S("default")});
    EXPECT_EQ(Text("ds_list_size", {R(list)}), "2");
    EXPECT_EQ(Text("ds_list_find_value", {R(list), R(1)}), "2");
    // Encoding again gives the wrapping object, not the bare array that was decoded.
    EXPECT_EQ(Encode(fromArray), "{ \"default\": [ 1.000000, 2.000000 ] }");

    const struct {
        const char* text;
        const char* value;
    } texts[] = {
        {"hello", "\"hello\""},
        {"", "\"\""},
        {"[1], [2]", "\"[1], [2]\""},
        {"{abc}", "\"{abc}\""},
        {"line\\nbreak \\u0041", "\"line\nbreak A\""},
        {"[1]} x [2]", "\"[1]} x [2]\""},
    };
    for (const auto& c : texts) {
        const int m = Decode(c.text);
        ASSERT_GE(m, 0) << c.text;
        EXPECT_EQ(Text("ds_map_find_value", {R(m), S("default")}), c.value) << c.text;
    }

    // A real argument is first turned into text with two decimals and then stored as a string, so
    // 3 gives "3.00". 2.675 and -1.005 are held slightly closer to zero than written, which is why
    // they give 2.67 and -1.00.
    const struct {
        double number;
        const char* value;
    } numbers[] = {{3, "\"3.00\""}, {2.675, "\"2.67\""}, {-1.005, "\"-1.00\""}, {1e20, "\"100000000000000000000.00\""}};
    for (const auto& c : numbers) {
        const int m = Number("json_decode", {R(c.number)});
        EXPECT_EQ(Text("ds_map_find_value", {R(m), S("default")}), c.value) << c.number;
    }
}

TEST_F(JsonTest, NullMembersAreLeftOutNullElementsBecomeZero) {
    const int empty = Decode("{\"a\": null}");
    EXPECT_EQ(Text("ds_map_size", {R(empty)}), "0");
    const int m = Decode("[null, \"x\"]");
    const int list = Number("ds_map_find_value", {R(m), S("default")});
    // An element cannot be dropped like a member, since "x" would then move from position 1 to 0.
    EXPECT_EQ(Text("ds_list_find_value", {R(list), R(0)}), "0");
    EXPECT_EQ(Text("ds_list_find_value", {R(list), R(1)}), "\"x\"");
}

// Text that is neither an object nor an array becomes the string member
// "default" only as a whole: quotes inside it can never close the string
// and add members of their own.
TEST_F(JsonTest, TextCannotInjectMembers) {
    // Merely putting quotes around the fourth kind of text here, a", "b": "c, would produce a
    // second member b. An unknown escape such as \q and objects that are malformed or cut short
    // are refused as well.
    const char* refused[] = {
        "say \"hi\"",         "\"quoted\"", "a\", \"b\": \"c", "x\" } , { \"y",
        "[1], \"evil\": [2]", "{\"a\":}",   "{\"a\": 1",       "bad \\q escape",
    };
    for (const char* text : refused)
        EXPECT_EQ(Decode(text), -1) << text;
    // No map with id 0 exists, so none of the refused texts left one behind.
    EXPECT_EQ(Text("ds_exists", {R(0), R(1)}), "0");
    EXPECT_TRUE(Reports().empty());
}

// 3000000000 and -5000000000 do not fit in 32 bits and must not be clipped or wrapped. The values
// end up as reals, so 18446744073709551615, which a double cannot hold, becomes its neighbour
// 18446744073709551616. Forms such as 3e+09 come from how the helper shows a real.
TEST_F(JsonTest, IntegersKeepTheirWholeValue) {
    const int m = Decode("{\"big\": 3000000000, \"neg\": -5000000000, \"max\": 18446744073709551615, \"e\": 1.5e3}");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("big")}), "3e+09");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("neg")}), "-5e+09");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("max")}), "18446744073709551616");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("e")}), "1500");
}

TEST_F(JsonTest, StringsStopAtAZeroCharacter) {
    const int m = Decode("{\"s\": \"a\\u0000b\"}");
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("s")}), "\"a\"");
}

// Nesting beyond what the parser takes is no JSON; the text without quotes
// then becomes the default string.
TEST_F(JsonTest, TooDeepNestingIsText) {
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const int m = Decode(deep.c_str());
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("default")}), "\"" + deep + "\"");
    // This text contains quotes, so it cannot fall back to a default string as the bare brackets
    // do, and the result is -1.
    const std::string deepObject = "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}";
    EXPECT_EQ(Decode(deepObject.c_str()), -1);
}

TEST_F(JsonTest, DecodeIntoAnExistingMap) {
    const int m = Number("ds_map_create", {});
    Do("ds_map_add", {R(m), S("keep"), S("old")});
    // -1 reports that "keep" was already taken, yet the rest is still processed: the old value
    // stays and "added" goes in, which makes the size 2.
    EXPECT_EQ(Json_DecodeIntoMap("{\"keep\": \"new\", \"added\": [1]}", m), -1);
    EXPECT_EQ(Text("ds_map_find_value", {R(m), S("keep")}), "\"old\"");
    EXPECT_EQ(Text("ds_map_size", {R(m)}), "2");
    // The list of a member that found its key taken is not left behind.
    EXPECT_EQ(Json_DecodeIntoMap("{\"added\": [2]}", m), -1);
    EXPECT_EQ(Text("ds_exists", {R(1), R(2)}), "0");

    // A map index of -1 asks for a new map, and the result is its id, 1.
    EXPECT_EQ(Json_DecodeIntoMap("{\"a\": 1}", -1), 1);
    // Arrays and plain text are refused here, whereas json_decode wraps them under "default".
    EXPECT_EQ(Json_DecodeIntoMap("[1]", -1), -1);
    EXPECT_EQ(Json_DecodeIntoMap("not json", -1), -1);
    // An index that names no live map is an error; no map is created for it.
    EXPECT_EQ(Json_DecodeIntoMap("{\"a\": 1}", 9), -1);
    EXPECT_EQ(Json_DecodeIntoMap(nullptr, -1), -1);
    // The next map id is still unused, so the failed calls left no map behind.
    EXPECT_EQ(Text("ds_exists", {R(2), R(1)}), "0");
}

TEST_F(JsonTest, EncodeMapReplacesTheTextOnlyForALiveMap) {
    // Starts with a four-byte block holding empty text, so the first check can show that a failed
    // call leaves it alone.
    char* text = static_cast<char*>(MemoryManager_Alloc(4, __FILE__, __LINE__, true));
    EXPECT_FALSE(Json_EncodeMap(3, &text));
    EXPECT_STREQ(text, "");
    const int m = OrderedMap();
    Do("ds_map_add", {R(m), S("a"), S("b")});
    // The new text needs 13 bytes with its terminator, more than the block has, so the pointer is
    // passed by address and may change. The caller frees whatever text points to at the end.
    EXPECT_TRUE(Json_EncodeMap(m, &text));
    EXPECT_STREQ(text, "{ \"a\": \"b\" }");
    MemoryManager_Free(text);
}

TEST_F(JsonTest, RoundTrip) {
    // Already in the encoder's own spacing and number format, and with at most one member per map,
    // so that bucket order cannot change the result.
    const char* text = "{ \"o\": { \"l\": [ 1.500000, \"two\", [ ], { } ] } }";
    const int m = Decode(text);
    EXPECT_EQ(Encode(m), text);
}

TEST_F(JsonTest, SingleValueConversions) {
    RValue value = S("text");
    json_object* json = Json_FromValue(&value);
    // The text is a separate block, freed with MemoryManager_Free, while the json object is given
    // up with json_object_put.
    char* written = Json_WriteText(json);
    EXPECT_STREQ(written, "\"text\"");
    MemoryManager_Free(written);
    RValue back = R(0);
    Json_ToValue(json, &back);
    EXPECT_EQ(dstest::Show(back), "\"text\"");
    json_object_put(json);
    RValue_Release(&value);

    json_object* parsed = json_tokener_parse("[true, 7, null]");
    Json_ToValue(parsed, &back);
    // An array turns into a new list, and the value is a marked reference to it. Inside the list
    // true is 1 and null is 0.
    EXPECT_EQ(dstest::Show(back), "list:0");
    EXPECT_EQ(Text("ds_list_find_value", {R(0), R(0)}), "1");
    EXPECT_EQ(Text("ds_list_find_value", {R(0), R(2)}), "0");
    json_object_put(parsed);
    // json-c represents JSON null by a null pointer. On its own it becomes undefined, unlike the
    // null element above, and it is written as "null".
    Json_ToValue(nullptr, &back);
    EXPECT_EQ(dstest::Show(back), "undefined");
    char* null = Json_WriteText(nullptr);
    EXPECT_STREQ(null, "null");
    MemoryManager_Free(null);
}

}  // namespace
