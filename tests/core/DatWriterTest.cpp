// The archive writer: the layout the test writer lays out for the same
// members, read back by the reader; the 32-bit limit and faulty members
// refused before a byte is written; names encoded only when the code page
// holds them exactly; files told apart by identity.

#include "archive/DatWriter.h"
#include "archive/Encodings.h"
#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/StrmHelper.h"
#include "archive/asdat.h"
#include "platform/Paths.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Members whose bytes come from memory.
std::vector<TDatWriterMember> FromMemory(const std::vector<DatMember>& members)
{
    std::vector<TDatWriterMember> result;
    // Each Copy captures a reference into the caller's vector, because m is itself a reference.
    // That vector must outlive the returned members; a temporary would leave every Copy dangling.
    for (const DatMember& m : members)
        result.push_back({.Name = m.Name, .Size = static_cast<uint32_t>(m.Data.size()), .Copy = [&m](TStream& target) {
                              target.WriteBuffer(m.Data.data(), static_cast<int64_t>(m.Data.size()));
                          }});
    return result;
}

// A member that must never be copied.
TDatWriterMember Untouchable(Bytes name, uint32_t size)
{
    // A test that uses such a member also proves that it was judged by name and size alone. No
    // data stands behind Size, so sizes near 4 GiB can be tried without allocating them.
    return {.Name = std::move(name), .Size = size, .Copy = [](TStream&) { ADD_FAILURE() << "a member was copied"; }};
}

struct LayoutCase {
    const char* desc;
    std::vector<DatMember> members;
};
// GoogleTest finds this by argument-dependent lookup and prints the description of a failing case;
// without it, the struct's raw bytes would be dumped.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.desc; }

class DatWriterLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    TempDir Dir;
};

// Sends the same members to a memory sink and a file sink and compares both with what
// DatFromMembers builds, then loads the file, so that TAsDat must agree with the writer too.
TEST_P(DatWriterLayout, WritesTheTestWritersBytesAndReadsBack)
{
    const LayoutCase& c = GetParam();
    const std::vector<TDatWriterMember> members = FromMemory(c.members);
    TMemoryStream memory;
    WriteDat(TStreamSink(memory), members);
    EXPECT_EQ(memory.Bytes(), DatFromMembers(c.members));

    const fs::path file = Dir / "out.dat";
    WriteDat(TFileSink(file), members);
    EXPECT_EQ(ReadFile(file), DatFromMembers(c.members));
    EXPECT_EQ(FilesUnder(Dir.Path()), std::vector<std::string>{"out.dat"}) << "no temporary file stays behind";
    TAsDat dat;
    dat.LoadFromFile(file);
    // A wrong count has to stop the test here, since i indexes c.members below.
    ASSERT_EQ(dat.Count(), static_cast<int32_t>(c.members.size()));
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const DatMember& m = c.members[static_cast<size_t>(i)];
        EXPECT_EQ(dat.RawNameOf(i), m.Name);
        EXPECT_EQ(dat[i].Size, m.Data.size());
        TMemoryStream bytes;
        dat[i].SaveToStream(bytes);
        EXPECT_EQ(bytes.Bytes(), m.Data);
    }
}

// With no members the archive is 40 bytes: the 4-byte count and one 36-byte entry for the end
// marker. WriteDat takes name bytes as given, so a 32-byte name with no closing zero is accepted;
// the tighter limit of 31 belongs to EncodeDatName.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatWriterLayout,
    ::testing::Values(
        LayoutCase{"no members: the count and the end marker", {}},
        LayoutCase{"one empty member", {{Ascii("a"), {}}}},
        LayoutCase{"the two-member example", {{Ascii("a.ypf"), Bytes(16, 1)}, {Ascii("Portals.tbl"), Bytes(12, 2)}}},
        LayoutCase{"Hangul, folders and empty members between others",
                   {{Encode(u"캐릭터.ypf"), {1, 2, 3}},
                    {Ascii("effect\\empty"), {}},
                    {Encode(u"effect\\불꽃.ypf"), {4}},
                    {Ascii("last-empty"), {}}}},
        LayoutCase{"a 31-byte name, and a kept name that fills its field",
                   {{Bytes(31, 'n'), {5}}, {Bytes(32, 'f'), {6, 7}}}}));

// Members taken from files: runs that lie back to back in one file, members
// out of their order there, another file and memory between them.
TEST(DatWriter, MembersCopiedFromFilesWhetherBackToBackOrNot)
{
    TempDir dir;
    Bytes source(100);
    // Each byte equals its own offset, so data copied from the wrong place shows up in the
    // comparison.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);
    WriteFile(dir / "source", source);
    WriteFile(dir / "other", {200, 201});
    TFileStream from(dir / "source", TFileStream::Mode::OpenReadDenyWrite);
    TFileStream other(dir / "other", TFileStream::Mode::OpenReadDenyWrite);
    const Bytes memory{9};
    // run1 covers offsets 10 to 14, run2 is empty at 15 and run3 covers 15 to 19, so the three
    // touch. "before" goes back to 0, and "again" returns to this file after two other sources, so
    // the writer cannot rely on where the last read stopped. "empty-far" starts far past the
    // 100-byte source but must not fail, as it needs no bytes.
    const std::vector<TDatWriterMember> members{
        {.Name = Ascii("run1"), .Size = 5, .From = &from, .FromOffset = 10},
        {.Name = Ascii("run2"), .Size = 0, .From = &from, .FromOffset = 15},
        {.Name = Ascii("run3"), .Size = 5, .From = &from, .FromOffset = 15},
        {.Name = Ascii("before"), .Size = 3, .From = &from, .FromOffset = 0},
        {.Name = Ascii("other"), .Size = 2, .From = &other, .FromOffset = 0},
        {.Name = Ascii("memory"), .Size = 1, .Copy = [&](TStream& t) { t.WriteBuffer(memory.data(), 1); }},
        {.Name = Ascii("again"), .Size = 2, .From = &from, .FromOffset = 3},
        {.Name = Ascii("empty-far"), .Size = 0, .From = &from, .FromOffset = 1'000'000},
    };
    std::vector<std::string> done;
    const fs::path out = dir / "out.dat";
    // The callback must run once per member in archive order, for empty members too.
    WriteDat(TFileSink(out), members, [&](const TDatWriterMember& m) { done.emplace_back(m.Name.begin(), m.Name.end()); });
    const auto slice = [&](size_t at, size_t n) { return Bytes(source.begin() + at, source.begin() + at + n); };
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("run1"), slice(10, 5)},
                                             {Ascii("run2"), {}},
                                             {Ascii("run3"), slice(15, 5)},
                                             {Ascii("before"), slice(0, 3)},
                                             {Ascii("other"), {200, 201}},
                                             {Ascii("memory"), memory},
                                             {Ascii("again"), slice(3, 2)},
                                             {Ascii("empty-far"), {}}}));
    EXPECT_EQ(done, (std::vector<std::string>{"run1", "run2", "run3", "before", "other", "memory", "again",
                                              "empty-far"}));

    // A source that ends before its member does fails with the read error,
    // and nothing is left.
    const std::vector<TDatWriterMember> past{{.Name = Ascii("a"), .Size = 5, .From = &from, .FromOffset = 98}};
    // The member wants bytes 98 to 102 of a 100-byte file, so only two of its five exist.
    EXPECT_THROW(WriteDat(TFileSink(dir / "past.dat"), past), EReadError);
    EXPECT_FALSE(fs::exists(dir / "past.dat"));
}

TEST(DatWriter, ArchivesUpTo4GiBLessOneByteAreLaidOutLargerOnesRefused)
{
    // 112 bytes: the count, then 36 bytes for each of the two members and the end marker.
    const uint32_t index = 4 + 36 * 3;
    // 4294967295 - 112 leaves 4294967183 bytes of data. Split into fits - 1 and 1, they bring the
    // archive to exactly 0xFFFFFFFF bytes.
    const uint32_t fits = 0xFFFFFFFFu - index;
    std::vector<TDatWriterMember> members{Untouchable(Ascii("a"), fits - 1), Untouchable(Ascii("b"), 1)};
    const std::vector<uint8_t> laidOut = DatIndex(members);
    ASSERT_EQ(laidOut.size(), index);
    // The end marker's offset is the archive's length.
    EXPECT_EQ(LoadLE32(laidOut.data() + 4 + 36 * 2), 0xFFFFFFFFu);

    // One byte more makes the length 2^32, which the end marker's 32-bit offset cannot hold.
    members[1].Size = 2;
    EXPECT_THROW((void)DatIndex(members), EDatTooLarge);
    // Sizes that wrap 32 bits when added must not slip through.
    members = {Untouchable(Ascii("a"), 0xFFFFFFFFu), Untouchable(Ascii("b"), 0xFFFFFFFFu)};
    // The sizes add up to 0x1FFFFFFFE. In 32 bits that becomes 0xFFFFFFFE, and the 112 bytes of
    // index would wrap it again to 110, which looks like a small, valid archive.
    EXPECT_THROW((void)DatIndex(members), EDatTooLarge);
}

TEST(DatWriter, RefusalsAndFaultyMembersLeaveNothingAndKeepAnOldFile)
{
    TempDir dir;
    const fs::path file = dir / "out.dat";
    const Bytes old = Ascii("old archive");
    // The old file is there before each attempt, so a writer that truncated its target early would
    // be caught.
    WriteFile(file, old);

    struct Case {
        const char* desc;
        std::vector<TDatWriterMember> members;
    };
    const Bytes data{1, 2, 3};
    const auto wrongLength = [&](TStream& target) { target.WriteBuffer(data.data(), 2); };
    // The first three must be refused before any copying: 0xFFFFFFF0 plus 76 bytes of index passes
    // 32 bits, 33 bytes overrun the 32-byte field, and 'a', 0, 'b' would read back as just 'a'.
    // The last fault shows only once Copy has written 2 of its 3 bytes, so output already begun
    // has to be dropped.
    Case cases[] = {
        {"too large", {Untouchable(Ascii("a"), 0xFFFFFFF0u)}},
        {"a name longer than its field", {Untouchable(Bytes(33, 'n'), 1)}},
        {"a zero byte inside a name", {Untouchable({'a', 0, 'b'}, 1)}},
        {"a member that copies fewer bytes than its size", {{.Name = Ascii("a"), .Size = 3, .Copy = wrongLength}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_THROW(WriteDat(TFileSink(file), c.members), Exception);
        EXPECT_EQ(ReadFile(file), old);
        EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{"out.dat"});
    }
}

// --- Names for new members ------------------------------------------------

struct NameCase {
    const char* desc;
    TNameEncoding encoding;
    std::u16string name;
    std::optional<Bytes> stored; // nothing when refused
    TNameProblem problem;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.desc; }

class DatNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DatNames, EncodedExactlyOrRefused)
{
    const NameCase& c = GetParam();
    // The leftover byte shows that EncodeDatName replaces the contents: a good name must not be
    // appended to it, and a refusal must leave the vector empty.
    std::vector<uint8_t> bytes{0xEE};
    EXPECT_EQ(EncodeDatName(*GetNameEncoding(c.encoding), c.name, bytes), c.problem);
    EXPECT_EQ(bytes, c.stored.value_or(Bytes{}));
}

// Two bytes per syllable in EUC-KR make 30 bytes, so one more letter reaches the limit of 31 and
// one more syllable passes it.
const std::u16string Hangul15 = u"가나다라마바사아자차카타파하각";

// The limit counts encoded bytes, not characters: 11 syllables take 22 bytes in EUC-KR but 33 in
// UTF-8. The U+0000 case passes the length 3, because a string built from the literal alone would
// end at 'a'.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatNames,
    ::testing::Values(
        NameCase{"ASCII", TNameEncoding::EucKr, u"Portals.tbl", Ascii("Portals.tbl"), TNameProblem::None},
        NameCase{"Hangul in EUC-KR", TNameEncoding::EucKr, u"가.ypf", Bytes{0xB0, 0xA1, '.', 'y', 'p', 'f'},
                 TNameProblem::None},
        NameCase{"a folder name", TNameEncoding::EucKr, u"effect\\불꽃.ypf", Encode(u"effect\\불꽃.ypf"),
                 TNameProblem::None},
        NameCase{"똠 is not in EUC-KR", TNameEncoding::EucKr, u"똠.ypf", std::nullopt,
                 TNameProblem::NotInCodePage},
        NameCase{"똠 is in CP949", TNameEncoding::Cp949, u"똠.ypf", Encode(u"똠.ypf", "windows-949"),
                 TNameProblem::None},
        NameCase{"Thai is not in EUC-KR", TNameEncoding::EucKr, u"ก.ypf", std::nullopt,
                 TNameProblem::NotInCodePage},
        // ICU converts default-ignorable characters to no bytes at all, with
        // no error: only reading the bytes back shows the name changed.
        NameCase{"a grapheme joiner the converter drops", TNameEncoding::EucKr, u"a\u034Fb", std::nullopt,
                 TNameProblem::NotInCodePage},
        NameCase{"Shift-JIS", TNameEncoding::ShiftJis, u"日本.tbl", Encode(u"日本.tbl", "Shift_JIS"),
                 TNameProblem::None},
        NameCase{"Hangul is not in Shift-JIS", TNameEncoding::ShiftJis, u"가", std::nullopt,
                 TNameProblem::NotInCodePage},
        NameCase{"GBK", TNameEncoding::Gbk, u"中文.ypf", Encode(u"中文.ypf", "GBK"), TNameProblem::None},
        NameCase{"a lone surrogate in UTF-8", TNameEncoding::Utf8, std::u16string(1, u'\xD800'), std::nullopt,
                 TNameProblem::NotInCodePage},
        NameCase{"U+0000 would end the stored name", TNameEncoding::EucKr, std::u16string(u"a\0b", 3),
                 std::nullopt, TNameProblem::NotInCodePage},
        NameCase{"31 bytes fit", TNameEncoding::EucKr, std::u16string(31, u'n'), Bytes(31, 'n'),
                 TNameProblem::None},
        NameCase{"32 bytes leave no room for the zero", TNameEncoding::EucKr, std::u16string(32, u'n'),
                 std::nullopt, TNameProblem::TooLong},
        NameCase{"15 syllables and a letter are 31 bytes", TNameEncoding::EucKr, Hangul15 + u"x",
                 Encode(Hangul15 + u"x"), TNameProblem::None},
        NameCase{"16 syllables are 32 bytes", TNameEncoding::EucKr, Hangul15 + u"힝", std::nullopt,
                 TNameProblem::TooLong},
        NameCase{"11 syllables are 33 bytes in UTF-8", TNameEncoding::Utf8, u"가나다라마바사아자차카", std::nullopt,
                 TNameProblem::TooLong},
        NameCase{"empty", TNameEncoding::EucKr, u"", std::nullopt, TNameProblem::Empty}));

// --- Files told apart by identity -------------------------------------------

TEST(FileIdentity, SameFileWhateverThePathOtherFilesDiffer)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    WriteFile(dir / "a.dat", {1, 2, 3});
    // The same bytes as a.dat, so a comparison by content would wrongly call them one file.
    WriteFile(dir / "copy.dat", {1, 2, 3});
    fs::create_hard_link(dir / "a.dat", dir / "hard.dat");
    fs::create_symlink(dir / "a.dat", dir / "sub" / "link.dat");

    const std::optional<os::FileIdentity> a = os::IdentityOf(dir / "a.dat");
    // Without a value here the comparisons below could pass for the wrong reason, since two empty
    // optionals are equal.
    ASSERT_TRUE(a.has_value());
    // A hard link, a symbolic link and a detour through "..": the identity has to come from the
    // file reached, not from the path's text.
    for (const fs::path& same : {dir / "hard.dat", dir / "sub" / "link.dat", dir / "sub" / ".." / "a.dat"})
        EXPECT_EQ(os::IdentityOf(same), a) << same;
    EXPECT_NE(os::IdentityOf(dir / "copy.dat"), a);
    EXPECT_EQ(os::IdentityOf(dir / "missing.dat"), std::nullopt);
}

} // namespace
