// JSON a user edited that is no JSON is refused in the system's own words:
// where it stops being JSON, by line and column, and what stands there, cut
// as every echoed value is. The parser's own English never reaches a user.

#include "formats/JsonLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvandor;

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string Refusal(const std::string& text)
{
    TJsonDepthLimit limits;
    return CheckJsonText(Bytes(text), limits);
}

struct JsonCase {
    const char* desc;
    std::string text;
    std::string expected;
};
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.desc; }

class JsonRefusals : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonRefusals, SayWhereInTheSystemsWords)
{
    const JsonCase& c = GetParam();
    const std::string refusal = Refusal(c.text);
    EXPECT_EQ(refusal, c.expected);
    EXPECT_EQ(refusal.find("json.exception"), std::string::npos);
    // What the parser read is never echoed whole.
    EXPECT_LT(refusal.size(), 200u);
}

const std::string HugeNumber = "1" + std::string(100000, '0');

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefusals,
    ::testing::Values(
        JsonCase{"JSON within the limits", "{\"frames\": [1, 2]}", ""},
        JsonCase{"an empty file", "", "the file is empty, not JSON"},
        JsonCase{"whitespace alone", "  \n", "not JSON: the text ends at line 2, column 1 before the JSON is complete"},
        JsonCase{"cut short", "{\"frames\": [",
                 "not JSON: the text ends at line 1, column 13 before the JSON is complete"},
        JsonCase{"a string never closed", "[\"abc", "not JSON: the text ends at line 1, column 6 before the JSON is complete"},
        JsonCase{"a bare word on the second line", "{\n  \"a\": x\n}", "not JSON at line 2, column 8: \"x\" cannot stand there"},
        JsonCase{"a misspelt literal", "[tru]", "not JSON at line 1, column 2: \"tru\" cannot stand there"},
        JsonCase{"a bracket out of place", "{\"a\": [1, 2}", "not JSON at line 1, column 12: \"}\" cannot stand there"},
        JsonCase{"text after the value", "{} x", "not JSON at line 1, column 4: \"x\" cannot stand there"},
        // Columns count characters, not bytes.
        JsonCase{"after Hangul", "[\"\xEA\xB0\x80\xEB\x82\x98\", ]", "not JSON at line 1, column 8: \"]\" cannot stand there"},
        JsonCase{"a control character", "[\x1B]", "not JSON at line 1, column 2: $'\\033' cannot stand there"},
        JsonCase{"a 100,000-digit number", "[" + HugeNumber + "]",
                 "at line 1, column 2: the number \"1" + std::string(59, '0') +
                     "... (100001 bytes)\" is too large to read"},
        JsonCase{"a key twice", "{\"a\": 1, \"a\": 2}", "the key \"a\" appears twice in one object"},
        JsonCase{"nested too deep", std::string(40, '['), "nested more than 32 levels deep"}));

// The one parse that builds the value takes text CheckJsonText let through,
// and gives the same refusal for any other.
TEST(JsonParse, BuildsOnlyWhatWasChecked)
{
    nlohmann::json value;
    std::string error;
    EXPECT_TRUE(ParseLimitedJson(Bytes("{\"a\": [1, 2]}"), value, error)) << error;
    EXPECT_EQ(value["a"][1], 2);
    EXPECT_FALSE(ParseLimitedJson(Bytes("{\"a\": [1, 2}"), value, error));
    EXPECT_EQ(error, "not JSON at line 1, column 12: \"}\" cannot stand there");
}

} // namespace
