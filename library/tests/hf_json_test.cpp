/*
 * Tests parse_json and the readers on its result. A failed parse carries an error text that ends
 * in a line and column, and the tests compare that text exactly. A successful parse owns a
 * document whose root() is read through json_member, json_u64, json_string, json_type_is and
 * json_sorted_members. The cases cover accepted and refused texts, the nesting limit, which
 * numbers count as unsigned 64-bit, how null, missing and duplicate members read, member order,
 * and NUL bytes inside strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "hf/json.h"

namespace vorix {
namespace {

// Gives depth opening brackets followed by as many closing ones, so the text nests exactly depth
// arrays: depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HfJson, AcceptsOneValueWithJsonWhitespaceAround) {
    for (const char* text : {"{}", " \t\r\n{\"a\": [1, 2]} \n", "null", "\"x\"", "-1.5e3"})
        EXPECT_TRUE(parse_json(text).has_value()) << text;
}

TEST(HfJson, RefusesWithLineAndColumn) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\nx", "trailing characters at line 2 column 1"},
        {std::string("{}\0x", 4), "trailing characters at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark
        {"{\n  \"a\": 1,\n  \"b\" 2}", "expected `:` at line 3 column 7"},
        {"[1,]", "expected value at line 1 column 4"},
        {"\"\\ud800\"", "lone surrogate in hex escape at line 1 column 2"},
        {"{\"a\": \"x", "EOF while parsing a string at line 1 column 9"},
    };
    for (const Case& c : cases) {
        auto result = parse_json(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.message) << c.text;
    }
}

TEST(HfJson, NestingOf127AcceptedAnd128Refused) {
    EXPECT_TRUE(parse_json(nested_arrays(127)).has_value());
    auto too_deep = parse_json(nested_arrays(128));
    // The error points at the 128th '[', at column 128, so the 128th level is where the limit is
    // hit.
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
    // Objects count alike, and a very deep text costs no stack.
    EXPECT_FALSE(parse_json(std::string(100, '[') + "{\"a\":" + nested_arrays(27) + "}" +
                            std::string(100, ']'))
                     .has_value());
    // A million unclosed brackets must come back as an error rather than exhaust the stack.
    EXPECT_FALSE(parse_json(std::string(1000000, '[')).has_value());
}

TEST(HfJson, NumberClasses) {
    auto doc = parse_json(
        R"({"u": 18446744073709551615, "big": 18446744073709551616, "neg": -1, "negzero": -0,
            "zero": 0, "frac": 1.0, "exp": 1e3, "str": "5"})");
    ASSERT_TRUE(doc.has_value());
    const JsonValue& root = doc->root();
    // 18446744073709551615 is 2^64 - 1, the largest value that fits. The key "big" holds one more
    // and gets no value.
    EXPECT_EQ(json_u64(json_member(&root, "u")), 18446744073709551615ull);
    EXPECT_EQ(json_u64(json_member(&root, "zero")), 0u);
    // Whole numbers written as 1.0 or 1e3 still give no value, and neither do -0 or the string
    // "5".
    for (const char* key : {"big", "neg", "negzero", "frac", "exp", "str"})
        EXPECT_FALSE(json_u64(json_member(&root, key)).has_value()) << key;
}

TEST(HfJson, ReadingConventions) {
    auto doc = parse_json(R"({"a": null, "b": 1, "b": "two", "t": {"type": "X"}, "n": {"type": 3}})");
    ASSERT_TRUE(doc.has_value());
    const JsonValue& root = doc->root();
    EXPECT_EQ(json_member(&root, "a"), nullptr);  // null is missing
    EXPECT_EQ(json_member(&root, "zz"), nullptr);
    EXPECT_EQ(json_member(json_member(&root, "b"), "x"), nullptr);  // not an object
    EXPECT_EQ(json_string(json_member(&root, "b")), "two");        // the last duplicate counts
    EXPECT_TRUE(json_type_is(json_member(&root, "t"), "X"));
    // The "type" comparison is case-sensitive.
    EXPECT_FALSE(json_type_is(json_member(&root, "t"), "x"));
    // "type" must be a JSON string: the number 3 never matches the text "3".
    EXPECT_FALSE(json_type_is(json_member(&root, "n"), "3"));
}

TEST(HfJson, MembersInAscendingByteOrderOnePerKey) {
    auto doc = parse_json(R"({"b": 1, "\u00e9": 2, "a": 3, "B": 4, "a": 5})");
    ASSERT_TRUE(doc.has_value());
    // Keys sort by their raw UTF-8 bytes: "B" (0x42) comes before "a" (0x61), and "é", stored as
    // C3 A9, comes last. The repeated "a" appears once, with its later value 5.
    auto members = json_sorted_members(doc->root());
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "B");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(json_u64(members[1].second), 5u);
    EXPECT_EQ(members[2].first, "b");
    EXPECT_EQ(members[3].first, "\xC3\xA9");
}

TEST(HfJson, StringsKeepEmbeddedNul) {
    auto doc = parse_json(R"({"a\u0000b": "x\u0000y"})");
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(json_string(json_member(&doc->root(), std::string_view("a\0b", 3))),
              std::string_view("x\0y", 3));
}

}  // namespace
}  // namespace vorix
