/*
 * Checks how EUC-KR bytes become UTF-16 text and how file names are compared, cut and converted to
 * UTF-8. Most decoding tests go through one helper that hands a byte vector to the shared encoding
 * object, while failing calls are turned into their message text and compared with it. The last
 * test builds its own encoding for two code pages and uses ICU, called directly, as the reference
 * for byte pairs.
 */
#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/Strings.h"

#include "ThrownMessage.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <set>
#include <thread>

using namespace kelvandor;
using kelvandor::testing::ThrownMessage;

namespace {

// An empty vector may yield a null address here, which is fine because a count of 0 gives empty
// text.
std::u16string Decode(std::vector<uint8_t> bytes)
{
    return DecodeBytes(GetEucKrEncoding(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct DecodeCase {
    const char* desc;
    std::vector<uint8_t> bytes;
    std::u16string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase; a failure then shows the description.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.desc; }

class EucKrDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EucKrDecoding, GivesTheExpectedText)
{
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().expected);
}

// In the malformed cases only the bad byte is replaced: B0 before 'x' gives U+001A and the 'x'
// survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, EucKrDecoding,
    ::testing::Values(
        DecodeCase{"B0 A1 is one syllable", {0xB0, 0xA1}, u"\uAC00"},
        DecodeCase{"ASCII name", {'P', 'o', 'r', 't', 'a', 'l', 's', '.', 't', 'b', 'l'}, u"Portals.tbl"},
        DecodeCase{"syllable then ASCII", {0xB0, 0xA1, '.', 'y', 'p', 'f'}, u"\uAC00.ypf"},
        DecodeCase{"ideographic space", {0xA1, 0xA1}, u"\u3000"},
        // Malformed input is not an error: ICU's EUC-KR converter puts its
        // substitution character, U+001A, in its place.
        DecodeCase{"lone lead byte at the end", {'a', 0xB0}, u"a\u001A"},
        DecodeCase{"lead byte before ASCII", {0xB0, 'x'}, u"\u001Ax"},
        DecodeCase{"byte FF", {0xFF, 'x'}, u"\u001Ax"}));

TEST(EucKrDecoding, AsciiBytesDecodeToThemselves)
{
    // The shortcut for ASCII names must agree with the converter.
    for (int b = 1; b < 0x80; ++b) {
        // The pair B0 A1 keeps the input from being pure ASCII. The result is one character for b
        // plus one syllable, hence the size of 2.
        std::vector<uint8_t> bytes{static_cast<uint8_t>(b), 0xB0, 0xA1};
        const std::u16string text = Decode(bytes);
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[0], b);
    }
}

TEST(DecodeBytesArguments, AreCheckedInOrder)
{
    const uint8_t byte = 'a';
    // A count of 0 is accepted with or without an address, so null is an error only when bytes are
    // asked for.
    EXPECT_EQ(DecodeBytes(GetEucKrEncoding(), nullptr, 0), u"");
    EXPECT_EQ(DecodeBytes(GetEucKrEncoding(), &byte, 0), u"");
    EXPECT_EQ(ThrownMessage<EEncodingError>([] { (void)DecodeBytes(GetEucKrEncoding(), nullptr, 3); }),
              "ソース配列が無効です");
    // A null address with a non-zero count comes first.
    EXPECT_EQ(ThrownMessage<EEncodingError>([] { (void)DecodeBytes(GetEucKrEncoding(), nullptr, -1); }),
              "ソース配列が無効です");
    EXPECT_EQ(ThrownMessage<EEncodingError>([&] { (void)DecodeBytes(GetEucKrEncoding(), &byte, -1); }),
              "カウントが無効です (-1)");
}

TEST(GetEucKrEncoding, ReturnsOneObjectEvenWhenFirstCalledFromManyThreads)
{
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock.
    std::vector<TEncoding*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetEucKrEncoding(); });
    for (auto& t : threads)
        t.join();
    // Read only after the joins. Equal pointers collapse in the set, so size 1 means that all
    // eight calls returned the same object.
    EXPECT_EQ(std::set<TEncoding*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(GetEucKrEncoding(), seen[0]);
}

TEST(TEncoding, UnknownCodePageFails)
{
    EXPECT_EQ(ThrownMessage<EEncodingError>([] { TEncoding e("no-such-code-page-xyz"); }), "コード ページが無効です");
}

TEST(NameHelpers, FoldOnlyAToZAndFindExtensionsAndFileNames)
{
    EXPECT_TRUE(SameTextAscii(u".YPF", u".ypf"));
    EXPECT_TRUE(SameTextAscii(u"PORTALS.TBL", u"Portals.tbl"));
    EXPECT_FALSE(SameTextAscii(u"\u00C9", u"\u00E9")); // only A to Z fold
    EXPECT_FALSE(SameTextAscii(u".ypf ", u".ypf"));

    // The extension starts at the last dot, and a backslash, colon or slash after that dot means
    // there is none.
    EXPECT_EQ(ExtractFileExt(u"body.ypf"), u".ypf");
    EXPECT_EQ(ExtractFileExt(u"body.ypf.bak"), u".bak");
    EXPECT_EQ(ExtractFileExt(u"noext"), u"");
    EXPECT_EQ(ExtractFileExt(u"dir.d\\file"), u"");
    EXPECT_EQ(ExtractFileExt(u"dir.d:file"), u"");
    EXPECT_EQ(ExtractFileExt(u"dir.d/file"), u"");

    EXPECT_EQ(ExtractFileName(u"C:\\games\\data.dat"), u"data.dat");
    EXPECT_EQ(ExtractFileName(u"/home/u/data.dat"), u"data.dat");
    EXPECT_EQ(ExtractFileName(u"Portals.tbl"), u"Portals.tbl");
    EXPECT_EQ(ExtractFileName(u""), u"");
}

TEST(Utf8, RoundTripsHangul)
{
    // U+AC00 takes three bytes in UTF-8. The dot also ends the hex escape, which would otherwise
    // take in further hex digits.
    EXPECT_EQ(ToUtf8(u"\uAC00.ypf"), "\xEA\xB0\x80.ypf");
    EXPECT_EQ(FromUtf8("\xEA\xB0\x80.ypf"), u"\uAC00.ypf");
}

} // namespace

namespace {

// The decoder's shortcut for byte pairs must give what ICU gives for the
// same bytes, between ASCII letters so a pair cannot hide in its neighbours.
std::u16string IcuDecode(const char* codePage, const std::vector<uint8_t>& bytes)
{
    UErrorCode err = U_ZERO_ERROR;
    // A converter opened for each call carries no state from one pair to the next.
    UConverter* conv = ucnv_open(codePage, &err);
    UChar out[64];
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv, out, 64, reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size()), &err);
    ucnv_close(conv);
    return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<size_t>(n));
}

TEST(EncodingPairs, EveryPairDecodesAsIcuDecodesIt)
{
    for (const char* codePage : {"EUC-KR", "windows-949"}) {
        TEncoding encoding(codePage);
        int mismatches = 0;
        // 128 lead values times 256 trail values give 32768 pairs for each code page.
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int trail = 0x00; trail <= 0xFF; ++trail) {
                const std::vector<uint8_t> bytes{'a', static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), 'z'};
                // The counter rises only when the texts differ, and the first four differences are
                // reported one by one; later ones show only in the total below.
                if (encoding.Decode(bytes.data(), 4) != IcuDecode(codePage, bytes) && ++mismatches < 5)
                    ADD_FAILURE() << codePage << " " << std::hex << lead << " " << trail;
            }
        EXPECT_EQ(mismatches, 0) << codePage;
    }
}

} // namespace
