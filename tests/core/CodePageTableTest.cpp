// The decoding that builds without ICU use (the browser's): the code-page
// tables written from ICU's converters, and the hand-written UTF-8, held
// against ICU itself byte for byte.

#include "archive/CodePageTable.h"
#include "archive/Encodings.h"
#include "archive/Strings.h"
#include "archive/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kelvandor;

namespace {

// Each byte becomes two lowercase digits and a space, so {0x81, 0x41} reads "81 41 ". That last
// space is why the failure messages put none of their own before "decodes".
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
        out += ' ';
    }
    return out;
}

std::u16string WithTable(const CodePageTable& table, const std::vector<uint8_t>& bytes)
{
    // The decoder gets room for one UTF-16 unit per input byte, so a table entry may not yield
    // more units than it takes bytes. The buffer is then cut to the count returned.
    std::u16string out(bytes.size(), u'\0');
    out.resize(DecodeWithTable(table, bytes.data(), bytes.size(), out.data()));
    return out;
}

std::u16string WithIcu(const TEncoding& encoding, const std::vector<uint8_t>& bytes)
{
    return encoding.Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::u16string Utf8ByHand(const std::vector<uint8_t>& bytes)
{
    std::u16string out;
    AppendUtf16FromUtf8(bytes.data(), bytes.size(), out);
    return out;
}

// Every byte sequence of one and two bytes, then longer ones at random
// (seeded: the same every run), mostly from the upper half where the code
// pages' lead and trail bytes lie.
std::vector<std::vector<uint8_t>> Sequences()
{
    std::vector<std::vector<uint8_t>> all;
    for (int a = 0; a < 256; ++a)
        all.push_back({static_cast<uint8_t>(a)});
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            all.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
    // The C++ standard fixes the engine's numbers but not those of the distributions, so another
    // standard library may draw other sequences from the same seed.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> length(3, 12), high(0x80, 0xFF), any(0, 0xFF), pick(0, 3);
    for (int n = 0; n < 50000; ++n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length(random)));
        // One draw in four takes any byte, and half of those are 0x80 or above, so about seven
        // bytes in eight come from the upper half.
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(pick(random) == 0 ? any(random) : high(random));
        all.push_back(bytes);
    }
    return all;
}

class CodePageTables : public ::testing::TestWithParam<TNameEncoding> {};

TEST_P(CodePageTables, DecodeAsIcuDoesEverySequence)
{
    const TNameEncodingInfo& info = NameEncodingInfo(GetParam());
    // The table is found by ICU's name and the reference by the enum value, both from the same
    // parameter. The assertion ends the test before a null table is dereferenced.
    const CodePageTable* table = FindCodePageTable(info.IcuName);
    ASSERT_NE(table, nullptr) << info.IcuName;
    const TEncoding& icu = *GetNameEncoding(GetParam());
    int differing = 0;
    for (const std::vector<uint8_t>& bytes : Sequences()) {
        // The counter moves only when the results differ, since && stops at a false operand. Eight
        // differences would give five messages and a final count of 8.
        if (WithTable(*table, bytes) != WithIcu(icu, bytes) && ++differing <= 5)
            ADD_FAILURE() << info.Key << ": " << Hex(bytes) << "decodes differently";
    }
    EXPECT_EQ(differing, 0);
}

TEST_P(CodePageTables, EncodeAsIcuDoesEveryUnit)
{
    const TNameEncodingInfo& info = NameEncodingInfo(GetParam());
    const CodePageTable* table = FindCodePageTable(info.IcuName);
    ASSERT_NE(table, nullptr);
    const TEncoding& icu = *GetNameEncoding(GetParam());
    int differing = 0;
    int encoded = 0;
    // Lone surrogates are among the units; U+0000 is not. The counter is wider than char16_t
    // because a 16-bit one would wrap after 0xFFFF and the loop would not end.
    for (uint32_t u = 1; u < 0x10000; ++u) {
        const std::u16string text(1, static_cast<char16_t>(u));
        // The round trip the core's Encode asks of any code page.
        std::optional<std::vector<uint8_t>> bytes = EncodeWithTable(*table, text);
        // Bytes that decode to another text count as no encoding. ICU's side must then refuse the
        // unit too, as an empty optional equals only another empty one.
        if (bytes && WithTable(*table, *bytes) != text)
            bytes.reset();
        encoded += bytes ? 1 : 0;
        if (bytes != icu.Encode(text) && ++differing <= 5)
            ADD_FAILURE() << info.Key << ": U+" << std::hex << u << " encodes differently";
    }
    EXPECT_EQ(differing, 0);
    // A table that encodes nothing would agree with nothing above.
    EXPECT_GT(encoded, 7000) << info.Key;
}

INSTANTIATE_TEST_SUITE_P(EveryTableOffered, CodePageTables,
                         ::testing::Values(TNameEncoding::EucKr, TNameEncoding::Cp949, TNameEncoding::ShiftJis,
                                           TNameEncoding::Gbk),
                         [](const auto& param) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so hyphens are dropped from the key. The names
                             // must still differ from one another afterwards.
                             std::string name;
                             for (const char c : std::string_view(NameEncodingInfo(param.param).Key))
                                 if (c != '-')
                                     name += c;
                             return name;
                         });

TEST(CodePageTables, NoTableForUtf8OrUnknownNames)
{
    EXPECT_EQ(FindCodePageTable("UTF-8"), nullptr);
    EXPECT_EQ(FindCodePageTable("no-such-page"), nullptr);
}

// --- UTF-8 by hand ------------------------------------------------------

TEST(Utf8ByHand, DecodesAsIcuDoes)
{
    const TEncoding& icu = *GetNameEncoding(TNameEncoding::Utf8);
    std::vector<std::vector<uint8_t>> cases = Sequences();
    // Three and four bytes around every boundary of the well-formed ranges.
    const uint8_t edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                             0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // This adds 64 * 256 * 20 = 327680 sequences of three bytes and four times as many of four.
    // The second byte takes every value, so limits that depend on the lead are crossed: F0 90 80
    // 80 is U+10000 and F4 8F BF BF is U+10FFFF, the first and last code points of four bytes.
    for (int a = 0xC0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (uint8_t c : edges) {
                cases.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), c});
                for (uint8_t d : {uint8_t{0x41}, uint8_t{0x80}, uint8_t{0xBF}, uint8_t{0xC2}})
                    cases.push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), c, d});
            }
    int differing = 0;
    for (const std::vector<uint8_t>& bytes : cases) {
        const std::u16string hand = Utf8ByHand(bytes);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if ((hand != WithIcu(icu, bytes) || hand != FromUtf8(text)) && ++differing <= 5)
            ADD_FAILURE() << Hex(bytes) << "decodes differently";
    }
    EXPECT_EQ(differing, 0);
}

TEST(Utf8ByHand, EncodesAsIcuDoes)
{
    std::vector<std::u16string> cases;
    for (uint32_t u = 0; u < 0x10000; ++u)
        cases.emplace_back(1, static_cast<char16_t>(u));
    // Pairs, reversed pairs and surrogates beside other text.
    for (const char16_t high : {u'\xD800', u'\xDBFF'})
        for (const char16_t low : {u'\xDC00', u'\xDFFF'}) {
            // The four pairs take the ends of both surrogate ranges: D800 DC00 is U+10000 and DBFF
            // DFFF is U+10FFFF. In the third text a letter parts the halves.
            cases.push_back({high, low});
            cases.push_back({low, high});
            cases.push_back({u'a', high, u'b', low});
        }
    int differing = 0;
    for (const std::u16string& text : cases) {
        std::string hand;
        AppendUtf8FromUtf16(text, hand);
        if (hand != ToUtf8(text) && ++differing <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(text[0]) << " converts differently";
        // Strict: exactly where ICU's converter refuses the text.
        std::string strict;
        // Only acceptance is compared here, as the lenient bytes were compared above. One text can
        // therefore add two to the count.
        const bool converted = AppendUtf8FromUtf16(text, strict, true);
        const std::optional<std::vector<uint8_t>> icu = GetNameEncoding(TNameEncoding::Utf8)->Encode(text);
        if (converted != icu.has_value() && ++differing <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(text[0]) << " refused differently";
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
