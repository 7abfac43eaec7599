/*
 * Pins down the JSON functions by exact results: error texts with line and column, numbers at the
 * edges of a double, decoded strings, and what each reader keeps. A table of broken inputs goes
 * through parse_json, first_element_string_member and parse_json_outline; the last two keep less
 * but have to report the same fault at the same place. A table of valid inputs shows when a check
 * has become too strict. The last test sends values through serialize_json and back.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varnel {
namespace {

std::string error_of(std::string_view text) {
    auto result = parse_json(text);
    return result ? "ok" : result.error().message();
}

// The reader that keeps one member must check exactly as the one that keeps
// everything, wherever the fault sits: at the top, inside the first
// element's looked-for member, or in a later element.
void expect_same_checks_when_keeping_one_member(const std::string& input) {
    // Wrapping moves the fault, but both readers see the same text, so their positions still have
    // to match: "x" fails at column 1 alone and at column 7 inside [{"a":x}]. The last placement
    // makes the member an array, which is checked although no string can come of it.
    const std::string placements[] = {input, "[{\"a\":" + input + "}]", "[{\"b\":1},{\"a\":" + input + "}]",
                                      "[{\"a\":[" + input + "]}]"};
    for (const std::string& text : placements) {
        auto kept = first_element_string_member(text, "a");
        EXPECT_EQ(kept ? "ok" : kept.error().message(), error_of(text)) << "input: " << text;
    }
}

TEST(JsonTest, ErrorMessagesAndPositions) {
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        // Lines and columns.
        {"x", "expected value at line 1 column 1"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"\"\xC3\xA9\" x", "trailing characters at line 1 column 6"},
        {"tr\nue", "expected ident at line 2 column 0"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,\n", "EOF while parsing a value at line 2 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\r\r[", "EOF while parsing a list at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        // Whitespace.
        {"\f1", "expected value at line 1 column 1"},
        {"1\f", "trailing characters at line 1 column 2"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"[] []", "trailing characters at line 1 column 4"},
        // Idents and values.
        {"trUe", "expected ident at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"]", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,,]", "expected value at line 1 column 4"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1,\n2,\n]", "trailing comma at line 3 column 1"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        // Numbers.
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[1e309]", "number out of range at line 1 column 6"},
        {"1.8e308", "number out of range at line 1 column 7"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
        {"1e99999999999999999999", "number out of range at line 1 column 12"},
        {"1x", "trailing characters at line 1 column 2"},
        // Strings.
        {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"\"\\'\"", "invalid escape at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u+123\"", "invalid escape at line 1 column 4"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
        // Nesting.
        {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
        {std::string(127, '['), "EOF while parsing a list at line 1 column 127"},
        {[] { std::string s; for (int i = 0; i < 128; ++i) s += "{\"a\":"; return s; }(),
         "recursion limit exceeded at line 1 column 636"},
        {[] { std::string s; for (int i = 0; i < 64; ++i) s += "[{\"a\":"; return s; }(),
         "recursion limit exceeded at line 1 column 380"},
    };
    // The nesting limit is hit on the 128th opening bracket, arrays and objects counted together.
    // With five bytes per {"a": level that is 127 * 5 + 1 = 636, and with six bytes per [{"a":
    // pair it is 63 * 6 + 2 = 380.
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.input), c.message) << "input: " << c.input;
        expect_same_checks_when_keeping_one_member(c.input);
        // A limit of 2 makes the outline reader drop longer strings, such as the unfinished "abc,
        // which must be checked to their end all the same.
        const auto outline = parse_json_outline(c.input, 2);
        ASSERT_FALSE(outline) << "input: " << c.input;
        EXPECT_EQ(outline.error().message(), c.message) << "input: " << c.input;
    }
}

TEST(JsonTest, OutlineKeepsOnlyShortStrings) {
    const std::string text = R"({"version":3,"sources":["a.ts","abcdefghij.ts"],"mappings":"AAAA;AACA","nested":{"k":"xyz"}})";
    // The limit is inclusive and applies to values, not names: a.ts has four bytes and stays,
    // abcdefghij.ts has thirteen and is dropped, while the longer name version is kept whole.
    const auto outline = parse_json_outline(text, 4);
    ASSERT_TRUE(outline);
    // A dropped string leaves an empty one in its place, so the second source keeps its index and
    // mappings is still a member.
    EXPECT_EQ(serialize_json(outline.value()),
              R"({"version":3,"sources":["a.ts",""],"mappings":"","nested":{"k":"xyz"}})");
    // Long enough, nothing is lost.
    EXPECT_EQ(parse_json_outline(text, 1000).value(), parse_json(text).value());
}

TEST(JsonTest, AcceptsValidDocuments) {
    // These sit just inside the limits: 127 levels, the largest double, and byte 7F, which is no
    // control character here. Integers beyond 64 bits are taken; 18446744073709551616 is 2 to the
    // 64th. A huge exponent passes when the digits are zero or the exponent is negative.
    const std::string accepted[] = {
        "1e-400", "18446744073709551616", "123456789012345678901234567890", "0e99999999999999999999",
        "1e-99999999999999999999", "-0", "0.5e+3", "\"\x7F\"", " \t\r\n[] \n",
        std::string(127, '[') + std::string(127, ']'),
        "[[[1]],[[2]],{\"a\":[{}]}]",
        "1.7976931348623157e308",
    };
    for (const std::string& input : accepted) {
        EXPECT_EQ(error_of(input), "ok") << input;
        // Agreement counts here, not acceptance: the 127 brackets are accepted alone but pass the
        // nesting limit once a placement adds two or more levels.
        expect_same_checks_when_keeping_one_member(input);
    }
}

TEST(JsonTest, NumbersOutOfRange) {
    struct Case {
        const char* input;
        double value;  // when accepted
        const char* message;
    };
    // The range is judged on the whole value, not on the exponent: 0.0001e312 is 1e308 and fits,
    // while 0.0001e313 is 1e309 and does not. Values too small are rounded instead of refused, so
    // 0.000001e-320 gives 0.
    const Case cases[] = {
        {"1e-400", 0.0, nullptr},
        {"-1e-400", -0.0, nullptr},
        {"0.000001e-320", 0.0, nullptr},
        {"4.9e-324", 4.9406564584124654e-324, nullptr},
        {"1.7976931348623157e308", 1.7976931348623157e308, nullptr},
        {"1000e-310", 1e-307, nullptr},
        {"1.8e308", 0, "number out of range at line 1 column 7"},
        {"-1e309", 0, "number out of range at line 1 column 6"},
        {"0.0001e313", 0, "number out of range at line 1 column 10"},
        {"0.0001e312", 1e308, nullptr},
    };
    for (const Case& c : cases) {
        auto result = parse_json(c.input);
        if (c.message) {
            EXPECT_EQ(result ? "ok" : result.error().message(), c.message) << c.input;
            continue;
        }
        ASSERT_TRUE(result) << c.input;
        const double got = std::get<double>(result.value().data);
        EXPECT_EQ(got, c.value) << c.input;
        // -0.0 == 0.0 holds, so the sign of -1e-400 needs a check of its own.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.input;
    }
}

TEST(JsonTest, KeepsOnlyTheFirstElementsStringMember) {
    struct Case {
        const char* input;
        const char* kept;  // nullptr: nothing kept
    };
    const Case cases[] = {
        {R"([{"a":"x"}])", "x"},
        {R"([{"a":"x"},{"a":"y"}])", "x"},
        {R"([{"a":"x","a":"y"}])", "y"},
        {R"([{"a":"x","a":1}])", nullptr},  // the last value wins, and it is no string
        {R"([{"a":null,"a":"y"}])", "y"},
        {R"([{"\u0061":"x\u00e9"}])", "x\xC3\xA9"},
        {R"([{"b":{"a":"x"}}])", nullptr},
        {R"([[{"a":"x"}]])", nullptr},
        {R"([1,{"a":"x"}])", nullptr},
        {R"({"a":"x"})", nullptr},
        {R"("a")", nullptr},
        {"[]", nullptr},
    };
    for (const Case& c : cases) {
        auto kept = first_element_string_member(c.input, "a");
        ASSERT_TRUE(kept) << c.input;
        EXPECT_EQ(kept.value().has_value(), c.kept != nullptr) << c.input;
        // Tested again because EXPECT_EQ goes on after a failure, and an empty optional must not
        // be dereferenced.
        if (c.kept && kept.value()) EXPECT_EQ(*kept.value(), c.kept) << c.input;
    }
}

TEST(JsonTest, DecodesValues) {
    // The first a holds an array and the second the number 2, with a2 between them, so the checks
    // below can tell both which value won and where it stands.
    auto result = parse_json(R"({"a":[true,false,null,-1.5,"x\u00e9\ud83d\ude00\n"],"a2":{},"a":2})");
    ASSERT_TRUE(result);
    const JsonValue& v = result.value();
    ASSERT_TRUE(v.is_object());
    // A repeated name keeps the last value, in the first one's place.
    EXPECT_EQ(*v.member("a"), JsonValue{2.0});
    EXPECT_EQ(std::get<JsonObject>(v.data)[0].first, "a");
    EXPECT_EQ(std::get<std::string>(parse_json(R"("\u0055\/\b\f\r\t\"\\")").value().data), "U/\b\f\r\t\"\\");
    // The pair D83D DE00 joins to 10000 + (3D << 10) + 200 = 1F600 in hex, which takes four bytes
    // in UTF-8; E9 takes two.
    auto emoji = parse_json(R"("x\u00e9\ud83d\ude00")");
    EXPECT_EQ(std::get<std::string>(emoji.value().data), "x\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonTest, SerializedValueReadsBack) {
    const char* inputs[] = {
        R"([1,2.5,-3e-7,"a\"b\\c\u0001",{"k":[null,true,false]},[]])",
        R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9229/x","n":1e300})",
    };
    for (const char* input : inputs) {
        auto first = parse_json(input);
        ASSERT_TRUE(first) << input;
        // The values are compared, not the texts, since a number such as -3e-7 may be written in
        // another form and still read back the same.
        auto second = parse_json(serialize_json(first.value()));
        ASSERT_TRUE(second) << serialize_json(first.value());
        EXPECT_EQ(first.value(), second.value());
    }
}

}  // namespace
}  // namespace varnel
