// The name encodings: the choice of code pages, decoding under each, and an
// open archive's names switched between them.

#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

TEncoding* Enc(TNameEncoding id)
{
    return GetNameEncoding(id);
}

// --- The choice of encodings ------------------------------------------------

struct RegistryCase {
    const char* desc;
    TNameEncoding id;
    const char* key;
    const char16_t* caption;
};
// Gives GoogleTest a readable name for a failing case in place of a byte dump; the other PrintTo
// functions here do the same.
void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.desc; }

class NameEncodingRegistry : public ::testing::TestWithParam<RegistryCase> {};

// An encoding can be found by id, by key and by converter, and all three must lead to the same
// entry. The checks compare addresses, so a lookup that returned a copy of the entry would fail.
TEST_P(NameEncodingRegistry, KeyCaptionAndOneConverterPerEncoding)
{
    const RegistryCase& c = GetParam();
    const TNameEncodingInfo& info = NameEncodingInfo(c.id);
    EXPECT_EQ(info.Id, c.id);
    EXPECT_STREQ(info.Key, c.key);
    EXPECT_EQ(std::u16string_view(info.Caption), c.caption);
    EXPECT_EQ(FindNameEncoding(std::string_view(c.key)), &info);
    std::string upper = c.key;
    // Only ASCII letters change, so "shift-jis" becomes "SHIFT-JIS" whatever the locale. The
    // lookup must ignore case.
    for (char& ch : upper)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    EXPECT_EQ(FindNameEncoding(std::string_view(upper)), &info);
    TEncoding* first = GetNameEncoding(c.id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetNameEncoding(c.id), first);
    EXPECT_EQ(FindNameEncoding(first), &info);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameEncodingRegistry,
    ::testing::Values(RegistryCase{"EUC-KR", TNameEncoding::EucKr, "euc-kr", u"韓国語 (EUC-KR)"},
                      RegistryCase{"CP949", TNameEncoding::Cp949, "cp949", u"韓国語 (CP949)"},
                      RegistryCase{"Shift-JIS", TNameEncoding::ShiftJis, "shift-jis", u"日本語 (Shift-JIS)"},
                      RegistryCase{"GBK", TNameEncoding::Gbk, "gbk", u"簡体字中国語 (GBK)"},
                      RegistryCase{"UTF-8", TNameEncoding::Utf8, "utf-8", u"Unicode (UTF-8)"}));

TEST(NameEncodings, EucKrComesFirstAndIsTheSharedEucKrConverter)
{
    // The size has to be right before the first element is read.
    ASSERT_EQ(NameEncodings().size(), 5u);
    EXPECT_EQ(NameEncodings()[0].Id, TNameEncoding::EucKr);
    // A new TAsDat starts with GetEucKrEncoding, so sharing the converter lets an archive's
    // default be found in the list by its pointer.
    EXPECT_EQ(GetNameEncoding(TNameEncoding::EucKr), GetEucKrEncoding());
    // A set drops duplicates, so its size equals the list's only if no two encodings share a
    // converter.
    std::set<TEncoding*> converters;
    for (const TNameEncodingInfo& info : NameEncodings())
        converters.insert(GetNameEncoding(info.Id));
    EXPECT_EQ(converters.size(), NameEncodings().size());
}

TEST(NameEncodings, UnknownKeysAndForeignConvertersAreNotFound)
{
    // Near misses show that the whole key must match: "cp9490" begins with a valid key, "utf-8 "
    // ends in a space, and "windows-949" names a converter but is not a key.
    for (const char* key : {"", "latin1", "euc_kr", "euckr", "cp9490", "utf-8 ", "windows-949"})
        EXPECT_EQ(FindNameEncoding(std::string_view(key)), nullptr) << key;
    // Made for the same code page but a different object: converters are recognised by address,
    // not by name.
    const TEncoding own("EUC-KR");
    EXPECT_EQ(FindNameEncoding(&own), nullptr);
    EXPECT_EQ(FindNameEncoding(static_cast<const TEncoding*>(nullptr)), nullptr);
    // An unknown id throws, whereas an unknown key or converter gives null.
    EXPECT_THROW((void)GetNameEncoding(static_cast<TNameEncoding>(5)), EArgumentOutOfRange);
}

TEST(NameEncodings, OneConverterEvenWhenFirstAskedFromManyThreads)
{
    // The vector gets its full size before the threads start and is not resized after, so each
    // thread can write its own element without a lock.
    std::vector<TEncoding*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetNameEncoding(TNameEncoding::Gbk); });
    // All threads must be joined before seen is read, or the reads would race with the writes.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<TEncoding*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(GetNameEncoding(TNameEncoding::Gbk), seen[0]);
}

// --- Decoding under each encoding -------------------------------------------

struct DecodeCase {
    const char* desc;
    TNameEncoding id;
    Bytes bytes;
    std::u16string expected;
    // Whether DecodedCleanly should accept the expected text.
    bool clean;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.desc; }

class NameDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NameDecoding, GivesTheTextAndJudgesIt)
{
    const DecodeCase& c = GetParam();
    // The length is passed along, so the bytes need no closing zero and may stop inside a
    // character.
    const std::u16string text = DecodeBytes(Enc(c.id), c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(DecodedCleanly(text), c.clean);
}

// The same bytes give different text under each code page. 0x8C 0x63 is one syllable in CP949, but
// under EUC-KR 0x8C turns into the control U+008C and 0x63 stays the letter c. Bad input leaves
// one of three traces, all judged unclean: a C1 control, the substitute U+001A, or U+FFFD. Byte
// 0x80 alone is a control in CP949 but the euro sign in GBK, so only the latter is clean.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameDecoding,
    ::testing::Values(
        DecodeCase{"EUC-KR syllable", TNameEncoding::EucKr, {0xB0, 0xA1, '.', 'y'}, u"가.y", true},
        // U+B620 and U+D58F are outside KS X 1001's 2,350 syllables.
        DecodeCase{"CP949-only 똠 under EUC-KR is a control and a letter", TNameEncoding::EucKr, {0x8C, 0x63},
                   u"\u008Cc", false},
        DecodeCase{"CP949-only 햏 under EUC-KR", TNameEncoding::EucKr, {0xC1, 0x64}, u"\u001Ad", false},
        DecodeCase{"CP949 똠", TNameEncoding::Cp949, {0x8C, 0x63}, u"똠", true},
        DecodeCase{"CP949 햏", TNameEncoding::Cp949, {0xC1, 0x64}, u"햏", true},
        DecodeCase{"CP949 keeps EUC-KR's syllables", TNameEncoding::Cp949, {0xB0, 0xA1}, u"가", true},
        DecodeCase{"CP949 lone lead byte at the end", TNameEncoding::Cp949, {'a', 0xB0}, u"a\uFFFD", false},
        DecodeCase{"CP949 byte 80", TNameEncoding::Cp949, {0x80, 'a'}, u"\u0080a", false},
        DecodeCase{"Shift-JIS kanji", TNameEncoding::ShiftJis, {0x93, 0xFA, 0x96, 0x7B}, u"日本", true},
        DecodeCase{"Shift-JIS half-width katakana", TNameEncoding::ShiftJis, {0xB1, '.', 'y'}, u"ｱ.y", true},
        DecodeCase{"Shift-JIS lead byte before a space", TNameEncoding::ShiftJis, {0x81, ' '}, u"\u001A ", false},
        DecodeCase{"GBK hanzi", TNameEncoding::Gbk, {0xD6, 0xD0, 0xCE, 0xC4}, u"中文", true},
        DecodeCase{"GBK byte 80 is the euro sign", TNameEncoding::Gbk, {0x80}, u"€", true},
        DecodeCase{"GBK lone lead byte at the end", TNameEncoding::Gbk, {'a', 0xD6}, u"a\uFFFD", false},
        DecodeCase{"UTF-8 Hangul", TNameEncoding::Utf8, {0xED, 0x95, 0x9C, '.', 'y'}, u"한.y", true},
        DecodeCase{"UTF-8 cut inside a character", TNameEncoding::Utf8, {'a', 0xED, 0x95}, u"a\uFFFD", false},
        DecodeCase{"UTF-8 C1 control", TNameEncoding::Utf8, {0xC2, 0x80}, u"\u0080", false},
        DecodeCase{"EUC-KR bytes under UTF-8", TNameEncoding::Utf8, {0xB0, 0xA1}, u"\uFFFD\uFFFD", false}));

struct CleanCase {
    const char* desc;
    std::u16string name;
    bool clean;
};
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.desc; }

class DecodedCleanlyTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(DecodedCleanlyTest, CountsSubstitutionsControlsAndPrivateUse)
{
    EXPECT_EQ(DecodedCleanly(GetParam().name), GetParam().clean);
}

// The cases sit on the edges of the rejected ranges: U+0019 fails and a space passes, U+007F and
// U+009F fail and U+00A0 passes, U+E000 and U+F8FF fail while U+D7A3 and U+F900 on either side
// pass. An empty name counts as clean. The U+0000 case is built by count, since a literal would
// give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodedCleanlyTest,
    ::testing::Values(CleanCase{"empty", u"", true}, CleanCase{"ASCII", u"a.ypf", true},
                      CleanCase{"Hangul", u"가.ypf", true}, CleanCase{"U+001A at the end", u"a\u001A", false},
                      CleanCase{"U+FFFD first", u"\uFFFDa", false}, CleanCase{"U+0080", u"a\u0080b", false},
                      CleanCase{"U+009F", u"\u009F", false}, CleanCase{"U+007F", u"\u007F", false},
                      CleanCase{"U+00A0", u"\u00A0", true}, CleanCase{"U+0019", u"\u0019", false},
                      CleanCase{"tab", u"a\tb", false}, CleanCase{"U+0000", std::u16string(1, u'\0'), false},
                      CleanCase{"space", u"a b", true},
                      CleanCase{"first private-use character", u"a\uE000", false},
                      CleanCase{"last private-use character", u"\uF8FF.ypf", false},
                      CleanCase{"last Hangul before the surrogates", u"\uD7A3", true},
                      CleanCase{"just after private use", u"\uF900", true}));

// --- An open archive under each encoding ------------------------------------

class AsDatEncoding : public ::testing::Test {
protected:
    // The default name is the same on each call, so a test that needs a second archive beside the
    // first passes another name.
    std::filesystem::path Write(const Bytes& bytes, const char* name = "a.dat")
    {
        const auto path = Dir / name;
        WriteFile(path, bytes);
        return path;
    }
    static std::vector<std::u16string> Names(const TAsDat& dat)
    {
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < dat.Count(); ++i)
            names.push_back(dat.NameOf(i));
        return names;
    }
    static std::vector<bool> Clean(const TAsDat& dat)
    {
        std::vector<bool> clean;
        for (int32_t i = 0; i < dat.Count(); ++i)
            clean.push_back(dat.NameIsClean(i));
        return clean;
    }
    TempDir Dir;
};

// Two names only CP949 has, one name both have, one ASCII name.
Bytes Cp949Archive()
{
    // The index takes 4 + 36 * 5 = 184 bytes, so the members start at 184, 185, 187 and 187, and
    // the archive ends at 188. Tests below rely on these four members and their order.
    return DatFromMembers({{Encode(u"똠.ypf", "windows-949"), {1}},
                           {Encode(u"햏\\a.tbl", "windows-949"), {2, 2}},
                           {Encode(u"가", "windows-949"), {}},
                           {Ascii("plain"), {3}}});
}

struct SwitchStep {
    TNameEncoding id;
    std::vector<std::u16string> names;
    std::vector<bool> clean;
};

TEST_F(AsDatEncoding, SwitchingBetweenEucKrAndCp949RedecodesAtOnce)
{
    // The expected garbling follows from the stored bytes: 0x8C 0x63 reads as U+008C and c, 0xC1
    // 0x64 as U+001A and d. The last two names have the same bytes in both code pages and stay
    // clean.
    const SwitchStep eucKr{TNameEncoding::EucKr, {u"\u008Cc.ypf", u"\u001Ad\\a.tbl", u"가", u"plain"}, {false, false, true, true}};
    const SwitchStep cp949{TNameEncoding::Cp949, {u"똠.ypf", u"햏\\a.tbl", u"가", u"plain"}, {true, true, true, true}};
    TAsDat dat;
    const auto path = Write(Cp949Archive());
    dat.LoadFromFile(path);
    EXPECT_EQ(dat.Encoding(), GetEucKrEncoding());
    EXPECT_EQ(Names(dat), eucKr.names);
    EXPECT_EQ(Clean(dat), eucKr.clean);
    // Goes there and back, then chooses CP949 twice in a row, so that choosing the current
    // encoding again must also leave the archive intact.
    for (const SwitchStep& step : {cp949, eucKr, cp949, cp949}) {
        dat.Redecode(Enc(step.id));
        EXPECT_EQ(dat.Encoding(), Enc(step.id));
        EXPECT_EQ(dat.FileName(), path);
        EXPECT_EQ(Names(dat), step.names) << NameEncodingInfo(step.id).Key;
        EXPECT_EQ(Clean(dat), step.clean) << NameEncodingInfo(step.id).Key;
        // Offsets and sizes do not depend on the names.
        ASSERT_EQ(dat.Count(), 4);
        // The index is 184 bytes and the first member holds one byte, so the second starts at 185.
        EXPECT_EQ(dat[1].Offset, 4u + 36 * 5 + 1);
        EXPECT_EQ(dat[1].Size, 2u);
    }
}

TEST_F(AsDatEncoding, AnEncodingSetBeforeLoadingIsUsedAndKeptForTheNextArchive)
{
    TAsDat dat;
    dat.SetEncoding(Enc(TNameEncoding::Cp949));
    dat.LoadFromFile(Write(Cp949Archive()));
    EXPECT_EQ(dat.NameOf(0), u"똠.ypf");
    // Loading must not reset the encoding: under the default EUC-KR this name would read as U+001A
    // and d.
    dat.LoadFromFile(Write(DatFromMembers({{Encode(u"햏", "windows-949"), {}}}), "b.dat"));
    EXPECT_EQ(dat.NameOf(0), u"햏");
    EXPECT_TRUE(dat.NameIsClean(0));
}

struct ForeignCase {
    const char* desc;
    TNameEncoding id;
    // The converter name the test encodes with, kept apart from id, which picks the encoding under
    // test.
    const char* icuName;
    std::vector<std::u16string> names;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.desc; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one AsDatEncoding already has.
class AsDatForeignNames : public AsDatEncoding, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(AsDatForeignNames, DecodeCleanlyUnderTheirOwnEncodingOnly)
{
    const ForeignCase& c = GetParam();
    std::vector<DatMember> members;
    for (const std::u16string& name : c.names)
        members.push_back({Encode(name, c.icuName), {7}});
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromMembers(members)));
    // The archive opens as EUC-KR first, where every one of these names must be flagged.
    EXPECT_EQ(Clean(dat), std::vector<bool>(c.names.size(), false)) << "as EUC-KR";
    dat.Redecode(Enc(c.id));
    EXPECT_EQ(Names(dat), c.names);
    EXPECT_EQ(Clean(dat), std::vector<bool>(c.names.size(), true));
    // The raw names must still be the stored bytes, whatever encoding the archive was switched to.
    for (int32_t i = 0; i < dat.Count(); ++i)
        EXPECT_EQ(dat.RawNameOf(i), Encode(c.names[static_cast<size_t>(i)], c.icuName)) << i;
}

// Each name holds bytes EUC-KR cannot take as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsDatForeignNames,
    ::testing::Values(ForeignCase{"Shift-JIS", TNameEncoding::ShiftJis, "Shift_JIS", {u"日本.ypf", u"ｱｲｳ\\キャラ.ypf"}},
                      ForeignCase{"GBK", TNameEncoding::Gbk, "GBK", {u"中文\\體.ypf", u"€\\角色.tbl"}},
                      ForeignCase{"UTF-8", TNameEncoding::Utf8, "UTF-8", {u"한국어.ypf", u"日本\\€.tbl"}}));

struct RawCase {
    const char* desc;
    Bytes field; // as written into the 32-byte field, zero-padded
    Bytes raw;
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.desc; }

class AsDatRawNames : public AsDatEncoding, public ::testing::WithParamInterface<RawCase> {};

TEST_P(AsDatRawNames, AreTheFieldUpToItsFirstZero)
{
    const RawCase& c = GetParam();
    TAsDat dat;
    // Three entries make two members, since the last entry is the end marker and its name "end"
    // must not be reported. A member's size is the distance to the next offset: 4 bytes for the
    // first, none for the second.
    dat.LoadFromFile(Write(DatFromEntries({{76, Ascii("x")}, {80, c.field}, {80, Ascii("end")}})));
    ASSERT_EQ(dat.Count(), 2);
    EXPECT_EQ(dat.RawNameOf(1), c.raw);
    EXPECT_EQ(dat.RawNames(0, 2), (std::vector<Bytes>{Ascii("x"), c.raw}));
}

// 16 syllables of two bytes each fill the 32-byte field with no room for a zero. The last two
// exist only in CP949.
Bytes Hangul16()
{
    return Encode(u"가나다라마바사아자차카타파하똠햏", "windows-949");
}

Bytes CutCharacter()
{
    // 26 letters and 5 digits make 31 bytes, so the lead byte added next is the field's last.
    Bytes b = Ascii("abcdefghijklmnopqrstuvwxyz01234");
    b.push_back(0xB0); // the lead byte of a character the field has no room for
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsDatRawNames,
    ::testing::Values(RawCase{"ASCII", Ascii("a.ypf"), Ascii("a.ypf")},
                      RawCase{"CP949 bytes", {0x8C, 0x63, 0xC1, 0x64}, {0x8C, 0x63, 0xC1, 0x64}},
                      RawCase{"bytes after the first zero are not the name", {'a', 0, 'b'}, {'a'}},
                      RawCase{"first byte zero", {0, 'x'}, {}},
                      RawCase{"32 bytes with no zero", Hangul16(), Hangul16()},
                      RawCase{"a field cut inside a character", CutCharacter(), CutCharacter()}));

TEST_F(AsDatEncoding, AFullFieldNeverDecodesPastItsThirtyTwoBytes)
{
    // The next entry's offset bytes follow the field; a lead byte at its end
    // must not pair with them.
    TAsDat dat;
    dat.SetEncoding(Enc(TNameEncoding::Cp949));
    // In the file the 0xB0 that ends the second field is followed by 0x4C, the low byte of the
    // offset 76, which CP949 accepts as a second byte. Reading on would give a syllable where
    // U+FFFD is expected. After the first field come four 0x41 bytes, which would add "AAAA" to
    // its name. The offset 0x41414141 lies far outside the file, but only names are read here.
    dat.LoadFromFile(Write(DatFromEntries({{76, Hangul16()}, {0x41414141u, CutCharacter()}, {76, {}}})));
    ASSERT_EQ(dat.Count(), 2);
    EXPECT_EQ(dat.NameOf(0), u"가나다라마바사아자차카타파하똠햏");
    EXPECT_TRUE(dat.NameIsClean(0));
    EXPECT_EQ(dat.NameOf(1), u"abcdefghijklmnopqrstuvwxyz01234\uFFFD");
    EXPECT_FALSE(dat.NameIsClean(1));
}

TEST_F(AsDatEncoding, RawNamesCheckTheirRange)
{
    TAsDat dat;
    dat.LoadFromFile(Write(Cp949Archive()));
    // An empty range may start one past the last member, but {4, 1} below may not.
    EXPECT_TRUE(dat.RawNames(4, 0).empty());
    EXPECT_TRUE(dat.RawNames(0, 0).empty());
    EXPECT_EQ(dat.RawNames(2, 2), (std::vector<Bytes>{Encode(u"가"), Ascii("plain")}));
    // There are four members, so {3, 2} ends one too far. The INT32_MAX pairs would overflow if
    // first and count were simply added, and a negative sum would pass a plain comparison with the
    // count.
    const std::vector<std::pair<int32_t, int32_t>> outside{{-1, 1}, {0, 5}, {4, 1}, {3, 2}, {0, -1}, {INT32_MAX, 1}, {1, INT32_MAX}};
    for (const auto& [first, count] : outside)
        EXPECT_THROW((void)dat.RawNames(first, count), EArgumentOutOfRange) << first << "," << count;
    for (int32_t bad : {-1, 4})
        EXPECT_THROW((void)dat.RawNameOf(bad), EArgumentOutOfRange) << bad;
    EXPECT_THROW((void)dat.NameIsClean(4), EArgumentOutOfRange);
}

TEST_F(AsDatEncoding, RawNamesFailOnceTheArchiveHasGoneOrShrunk)
{
    TAsDat dat;
    const auto path = Write(Cp949Archive());
    dat.LoadFromFile(path);
    // 76 zero bytes cover the count and the first two entries. Entry 1 is still readable and gives
    // an empty name, while entry 2 would start right at the end of the file. Raw names are thus
    // read from the file on each call, not kept from loading.
    WriteFile(path, Bytes(4 + 36 * 2, 0));
    EXPECT_EQ(dat.RawNameOf(1), Bytes{});
    EXPECT_THROW((void)dat.RawNameOf(2), EReadError);
    std::filesystem::remove(path);
    EXPECT_THROW((void)dat.RawNameOf(0), EDatNotFound);
    // The names decoded at load stay.
    EXPECT_EQ(dat.Count(), 4);
}

TEST_F(AsDatEncoding, RedecodingAfterTheArchiveHasGoneGivesTheOpenErrorAndNoMembers)
{
    TAsDat dat;
    const auto path = Write(Cp949Archive());
    dat.LoadFromFile(path);
    ASSERT_EQ(dat.Count(), 4);
    std::filesystem::remove(path);
    // Redecode reads the archive again, so it needs the file. On failure the members are dropped,
    // but the path and the new encoding stay, and that is what lets the second Redecode below
    // succeed without being given the path.
    EXPECT_THROW(dat.Redecode(Enc(TNameEncoding::Cp949)), EFOpenError);
    EXPECT_EQ(dat.Count(), 0);
    EXPECT_EQ(dat.FileName(), path);
    EXPECT_EQ(dat.Encoding(), Enc(TNameEncoding::Cp949));
    // Once the file is back, choosing again loads it.
    WriteFile(path, Cp949Archive());
    dat.Redecode(Enc(TNameEncoding::Cp949));
    EXPECT_EQ(dat.NameOf(0), u"똠.ypf");
}

TEST_F(AsDatEncoding, RedecodingADamagedArchiveHoldsNoMembers)
{
    TAsDat dat;
    const auto path = Write(Cp949Archive());
    dat.LoadFromFile(path);
    // The count promises five members, whose index would take 4 + 36 * 6 = 220 bytes, but the file
    // ends after 40. The members loaded earlier must not survive the failed reload.
    WriteFile(path, ByteWriter().I32(5).Zeros(36).Take());
    EXPECT_THROW(dat.Redecode(Enc(TNameEncoding::Cp949)), EReadError);
    EXPECT_EQ(dat.Count(), 0);
}

TEST_F(AsDatEncoding, RedecodingWithNoArchiveOnlySetsTheEncoding)
{
    TAsDat dat;
    // With no file name there is nothing to reload, so this must not throw; the encoding is kept
    // for the load below.
    dat.Redecode(Enc(TNameEncoding::Utf8));
    EXPECT_EQ(dat.Count(), 0);
    EXPECT_TRUE(dat.FileName().empty());
    EXPECT_EQ(dat.Encoding(), Enc(TNameEncoding::Utf8));
    dat.LoadFromFile(Write(DatFromMembers({{Encode(u"한", "UTF-8"), {}}})));
    EXPECT_EQ(dat.NameOf(0), u"한");
}

} // namespace
