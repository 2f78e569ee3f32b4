/*
 * Builds small DAT archives byte by byte, writes them to a temporary folder and checks what TAsDat
 * makes of them. An archive is a 32-bit count, that many 36-byte index entries and then the member
 * data; the last entry is an end marker, and a member's size is the next entry's offset minus its
 * own. Tests of loading usually start from an archive that already holds members, so that stale
 * ones would show. The same index also arrives through TAsDatIndexFeed and TakeIndexFrom and must
 * match what LoadFromFile gives. The later tests look members up by name and copy their bytes out,
 * for which the archive file is opened again.
 */
#include "archive/Errors.h"
#include "archive/Strings.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

// The 140-byte example: a.ypf at 112 (16 bytes), Portals.tbl at 128 (12).
Bytes ExampleArchive()
{
    // The index takes 4 + 3 * 36 = 112 bytes, so this filler begins at offset 112 and Portals.tbl
    // follows it at 112 + 16 = 128.
    Bytes tail(16, 0xAA);
    // A well-formed portal table: 2 bytes of version, 4 of count and one record of three 16-bit
    // fields, 12 bytes in all.
    Bytes portals = ByteWriter().U16(1).I32(1).U16(10).U16(20).U16(30).Take();
    tail.insert(tail.end(), portals.begin(), portals.end());
    // The third entry is the end marker. Its offset 140 gives Portals.tbl the size 140 - 128 = 12
    // and equals the length of the file.
    return DatFromEntries({{112, Ascii("a.ypf")}, {128, Ascii("Portals.tbl")}, {140, {}}}, tail);
}

// Records what LoadFromStream was handed.
class TRecordingFile : public TAsFile {
public:
    void LoadFromStream(TStream& Stream) override
    {
        // Taken before anything is read, so it shows where the caller left the stream; the size of
        // the buffer then covers what lies from there to the end.
        Position = Stream.Position();
        Bytes.resize(static_cast<size_t>(Stream.Size() - Position));
        Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    // No stream can stand at -1, so this value means that LoadFromStream was never called.
    int64_t Position = -1;
    // The type is written with its namespace because the member has the same name and hides the
    // type inside this class.
    writers::Bytes Bytes;
};

// Shared by the plain tests and, through inheritance, by the parameterised suites below. gtest
// builds a new fixture, and with it a new Dir, for each test.
class AsDat : public ::testing::Test {
protected:
    // Two calls with the same name write the same path, so a test that needs two archives at once
    // must give them different names.
    std::filesystem::path Write(const Bytes& bytes, const char* name = "a.dat")
    {
        const auto path = Dir / name;
        WriteFile(path, bytes);
        return path;
    }
    TempDir Dir;
};

TEST_F(AsDat, TheExampleHasTwoMembers)
{
    // The offsets asserted below hold only if the helper lays out exactly 140 bytes, hence the
    // check of the size before loading.
    const Bytes bytes = ExampleArchive();
    ASSERT_EQ(bytes.size(), 140u);
    TAsDat dat;
    dat.LoadFromFile(Write(bytes));
    ASSERT_EQ(dat.Count(), 2);
    EXPECT_EQ(dat.Items(0).FileName, u"a.ypf");
    EXPECT_EQ(dat.Items(0).Offset, 112u);
    EXPECT_EQ(dat.Items(0).Size, 16u);
    EXPECT_EQ(dat[1].FileName, u"Portals.tbl");
    EXPECT_EQ(dat[1].Offset, 128u);
    EXPECT_EQ(dat[1].Size, 12u);
    EXPECT_EQ(dat.FileName(), Dir / "a.dat");
}

TEST_F(AsDat, TheEndMarkerNameIsNeverDecoded)
{
    // A malformed name in the end marker would decode to U+FFFD, but only
    // the marker's offset is used.
    TAsDat dat;
    // Both offsets point into the 76-byte index itself. That does not matter here, since loading
    // does not check offsets against the layout of the file.
    dat.LoadFromFile(Write(DatFromEntries({{40, Ascii("x")}, {40, {0xFF, 0xFF}}})));
    ASSERT_EQ(dat.Count(), 1);
    EXPECT_EQ(dat[0].FileName, u"x");
}

// One archive and the index expected from it. An empty names or sizes list means that this
// property is not compared; a list that is given needs one element for each expected member,
// because the test indexes it by member number.
struct IndexCase {
    const char* desc;
    Bytes file;
    int32_t count;
    std::vector<std::u16string> names;
    std::vector<uint32_t> sizes;
};
// gtest finds this overload by argument-dependent lookup and prints the description where it would
// otherwise dump the bytes of the whole case.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.desc; }

class AsDatIndex : public AsDat, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(AsDatIndex, GivesTheMembers)
{
    const IndexCase& c = GetParam();
    TAsDat dat;
    dat.LoadFromFile(Write(c.file));
    // An ASSERT, because the loop below uses the member number to index the expected lists and a
    // larger count would run past their end.
    ASSERT_EQ(dat.Count(), c.count);
    for (int32_t i = 0; i < dat.Count(); ++i) {
        if (!c.names.empty()) {
            EXPECT_EQ(dat[i].FileName, c.names[static_cast<size_t>(i)]) << i;
        }
        if (!c.sizes.empty()) {
            EXPECT_EQ(dat[i].Size, c.sizes[static_cast<size_t>(i)]) << i;
        }
    }
}

// Fills the 32-byte name field exactly, 26 letters and 6 digits, which leaves no room for a
// terminating zero.
Bytes Name32()
{
    Bytes b = Ascii("abcdefghijklmnopqrstuvwxyz012345");
    return b;
}

// Two entries make an index of 4 + 2 * 36 = 76 bytes, hence the frequent offset 76. Sizes are
// unsigned 32-bit differences: 100 - 200 wraps to 4294967196, and 0xFFFFFFFF - 0xFFFFFF00 is 0xFF.
// A count of 1 holds just the end marker and so gives no members, the same as a count of 0. The
// bytes B0 A1 are the Korean double-byte code for U+AC00.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsDatIndex,
    ::testing::Values(
        IndexCase{"count 0 and nothing after it", ByteWriter().I32(0).Take(), 0, {}, {}},
        IndexCase{"count 1 with one entry", DatFromEntries({{40, Ascii("only")}}), 0, {}, {}},
        IndexCase{"offsets 200 then 100 wrap", DatFromEntries({{200, Ascii("w")}, {100, {}}}), 1, {u"w"}, {4294967196u}},
        IndexCase{"equal offsets give size 0", DatFromEntries({{76, Ascii("e")}, {76, {}}}), 1, {u"e"}, {0}},
        IndexCase{"31-byte name", DatFromEntries({{76, Ascii("abcdefghijklmnopqrstuvwxyz01234")}, {76, {}}}), 1,
                  {u"abcdefghijklmnopqrstuvwxyz01234"}, {}},
        IndexCase{"32-byte name with no zero takes the whole field",
                  DatFromEntries({{76, Name32()}, {76, Ascii("next")}}), 1, {u"abcdefghijklmnopqrstuvwxyz012345"}, {}},
        IndexCase{"bytes after the first zero are ignored",
                  DatFromEntries({{76, {'a', 0, 'b', 'c'}}, {76, {}}}), 1, {u"a"}, {}},
        IndexCase{"first byte zero: empty name", DatFromEntries({{76, {0, 'x'}}, {76, {}}}), 1, {u""}, {}},
        IndexCase{"Hangul name", DatFromEntries({{76, {0xB0, 0xA1, '.', 'y', 'p', 'f'}}, {76, {}}}), 1,
                  {u"\uAC00.ypf"}, {}},
        IndexCase{"offsets past the file are not checked", DatFromEntries({{0xFFFFFF00u, Ascii("far")}, {0xFFFFFFFFu, {}}}),
                  1, {u"far"}, {0xFF}}));

// An archive that must not load, with the exact text of the exception expected for it.
struct FailCase {
    const char* desc;
    Bytes file;
    std::string message;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.desc; }

class AsDatDamaged : public AsDat, public ::testing::WithParamInterface<FailCase> {};

// A failed load is not rolled back: the members of the good archive are gone and FileName already
// names the bad one. Code that catches the exception therefore finds an empty archive, not the
// previous one.
TEST_P(AsDatDamaged, FailsWithItsMessageAndHoldsNoMembers)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive(), "good.dat"));
    ASSERT_EQ(dat.Count(), 2);
    const auto bad = Write(GetParam().file);
    EXPECT_EQ(ThrownMessage([&] { dat.LoadFromFile(bad); }), GetParam().message);
    EXPECT_EQ(dat.Count(), 0);
    EXPECT_EQ(dat.FileName(), bad);
}

// A count of 2 needs 4 + 72 = 76 bytes, so 40 are too few. A negative count gets the range message
// although bytes follow it, while a count that is merely too large for the file gets the read
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsDatDamaged,
    ::testing::Values(
        FailCase{"empty file", {}, "ストリームからの読み取りエラー"},
        FailCase{"three bytes", {2, 0, 0}, "ストリームからの読み取りエラー"},
        FailCase{"count 2 but only 40 bytes", ByteWriter().I32(2).Zeros(36).Take(), "ストリームからの読み取りエラー"},
        FailCase{"negative count", ByteWriter().I32(-1).Zeros(36).Take(), "範囲チェックエラー"},
        // Fails at once, without allocating room for 2^31-1 entries.
        FailCase{"count 2^31-1 in a short file", ByteWriter().I32(INT32_MAX).Zeros(72).Take(),
                 "ストリームからの読み取りエラー"}));

// Every prefix of a valid archive: a cut inside the count or the index fails
// with the read error and leaves no members (not even the previous
// archive's); from the end of the index on, the archive loads whole, since
// member data is never read at load.
TEST_F(AsDat, EveryCutArchiveFailsWithTheReadErrorOrLoadsWhole)
{
    // Four kinds of name: plain ASCII, Hangul, a full field without a terminating zero, and bytes
    // that are not well-formed text, so that NameIsClean is compared for such a name too.
    const Bytes full = DatFromMembers({{Ascii("a.ypf"), {1, 2, 3}}, {Encode(u"\uAC00\uB098.tbl"), {4}},
                                       {Bytes(32, 'x'), {5, 6}}, {{0xFF, 0xFE}, {}}});
    // Four members and the end marker are five entries, so the index ends at 4 + 180 = 184. The
    // file has 6 more bytes of member data, which makes 184 to 190 the cuts that must load.
    const size_t indexEnd = 4 + 36 * 5;
    TAsDat complete;
    complete.LoadFromFile(Write(full, "full.dat"));
    ASSERT_EQ(complete.Count(), 4);
    const auto good = Write(ExampleArchive(), "good.dat");
    // Runs up to and including full.size(), so the uncut archive is tried as well.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TAsDat dat;
        // Each round begins with two members loaded, otherwise the zero count after a failure
        // would prove nothing.
        dat.LoadFromFile(good);
        const auto path = Write(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), "cut.dat");
        if (cut < indexEnd) {
            EXPECT_EQ(ThrownMessage([&] { dat.LoadFromFile(path); }), "ストリームからの読み取りエラー");
            EXPECT_EQ(dat.Count(), 0);
            // After a failure even index 0 is out of range; the accessor must throw and not hand
            // out a view of the old names.
            EXPECT_THROW((void)dat.NameView(0), EArgumentOutOfRange);
            continue;
        }
        dat.LoadFromFile(path);
        ASSERT_EQ(dat.Count(), complete.Count());
        for (int32_t i = 0; i < dat.Count(); ++i) {
            EXPECT_EQ(dat[i].FileName, complete[i].FileName) << i;
            EXPECT_EQ(dat[i].Offset, complete[i].Offset) << i;
            EXPECT_EQ(dat[i].Size, complete[i].Size) << i;
            EXPECT_EQ(dat.NameIsClean(i), complete.NameIsClean(i)) << i;
        }
    }
}

// The index is read a block of entries at a time: names, offsets and sizes
// stay whole across the blocks' edges, and the lean accessors agree with
// the members handed out.
TEST_F(AsDat, AnIndexLargerThanOneReadKeepsEveryMemberWhole)
{
    // The index comes to 4 + 36 * 40001 = 1440040 bytes.
    constexpr int32_t Members = 40000;
    std::vector<DatEntry> entries;
    // Lies inside the index, which is fine because no member data is read in this test.
    uint32_t offset = 100;
    for (int32_t i = 0; i < Members; ++i) {
        // Sizes vary, names alternate between ASCII, Hangul and a full field.
        Bytes name = i % 3 == 0   ? Ascii("m" + std::to_string(i))
                     : i % 3 == 1 ? Encode(u"\uAC00" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)))
                                  : Bytes(32, static_cast<uint8_t>('a' + i % 26));
        entries.push_back({offset, std::move(name)});
        // The step to the next offset is this member's size, 0 to 6, so members of size 0 occur
        // throughout the index.
        offset += static_cast<uint32_t>(i % 7);
    }
    entries.push_back({0, {}}); // the last member wraps around
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromEntries(entries)));
    ASSERT_EQ(dat.Count(), Members);
    for (int32_t i = 0; i < Members; ++i) {
        // The copy handed out and the accessors below are compared with values worked out again
        // from i, not just with each other, so an error common to both would still show.
        const TAsDatItem item = dat[i];
        const std::u16string expected = i % 3 == 0   ? u"m" + FromUtf8(std::to_string(i))
                                        : i % 3 == 1 ? u"\uAC00" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10))
                                                     : std::u16string(32, static_cast<char16_t>(u'a' + i % 26));
        ASSERT_EQ(item.FileName, expected) << i;
        ASSERT_EQ(dat.NameView(i), expected) << i;
        ASSERT_EQ(dat.NameOf(i), expected) << i;
        ASSERT_EQ(item.Offset, entries[static_cast<size_t>(i)].Offset) << i;
        ASSERT_EQ(dat.OffsetOf(i), item.Offset) << i;
        // The end marker has offset 0, so the last member's size is 0 minus its offset, modulo
        // 2^32. The sizes before it add up to 119994, its offset is 120094 and its size
        // 4294847202.
        const uint32_t size = i + 1 < Members ? static_cast<uint32_t>(i % 7) : 0u - entries[static_cast<size_t>(i)].Offset;
        ASSERT_EQ(item.Size, size) << i;
        ASSERT_EQ(dat.SizeOf(i), size) << i;
        ASSERT_TRUE(dat.NameIsClean(i)) << i;
    }
    // Members is the position of the end marker. That entry is in the file but is not a member, so
    // asking for it must fail just as -1 does.
    for (int32_t bad : {-1, Members})
        for (const auto& call : std::vector<std::function<void()>>{[&] { (void)dat.NameView(bad); },
                                                                  [&] { (void)dat.OffsetOf(bad); },
                                                                  [&] { (void)dat.SizeOf(bad); },
                                                                  [&] { (void)dat.NameIsClean(bad); }})
            EXPECT_THROW(call(), EArgumentOutOfRange) << bad;
}

// Loads file (named path) into dat through a feed, in pieces of piece
// bytes, as a browser hands a file over; the message thrown, if any.
std::optional<std::string> FeedInPieces(TAsDat& dat, const std::filesystem::path& path, const Bytes& file, size_t piece)
{
    // The constructor, the pieces and Finish all run inside the lambda, so an error counts the
    // same whichever of them raises it. The result is empty when nothing was thrown.
    return ThrownMessage([&] {
        TAsDatIndexFeed feed(dat, path, static_cast<int64_t>(file.size()));
        // Stops as soon as the feed wants nothing more, as a caller would that reads on demand.
        // For an empty file the body never runs, and the error has to come from the feed without a
        // single piece.
        for (size_t at = 0; at < file.size() && feed.Wanted() > 0; at += piece)
            feed.Take(std::span(file).subspan(at, std::min(piece, file.size() - at)));
        // Needed even when all the bytes were taken: a file that ends inside the index leaves the
        // loop with bytes still wanted, and the feed can't know that no more will come until it is
        // told.
        feed.Finish();
    });
}

// Fed in pieces of any size, every prefix of an archive gives what loading
// the file gives: the same members, or the same message and no members.
TEST_F(AsDat, AnIndexFedInPiecesIsTheIndexTheFileGives)
{
    // The same four members as in the test of cut archives, 190 bytes in all, which gives 191
    // prefixes including the empty one.
    const Bytes full = DatFromMembers({{Ascii("a.ypf"), {1, 2, 3}}, {Encode(u"\uAC00\uB098.tbl"), {4}},
                                       {Bytes(32, 'x'), {5, 6}}, {{0xFF, 0xFE}, {}}});
    std::vector<Bytes> files;
    for (size_t cut = 0; cut <= full.size(); ++cut)
        files.emplace_back(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    // Prefixes of a good archive never have a bad count, so these add a negative one, a huge one,
    // and the two archives without members.
    for (const Bytes& damaged : {ByteWriter().I32(-1).Zeros(36).Take(), ByteWriter().I32(INT32_MAX).Zeros(72).Take(),
                                 ByteWriter().I32(0).Take(), DatFromEntries({{40, Ascii("only")}})})
        files.push_back(damaged);
    const auto good = Write(ExampleArchive(), "good.dat");
    for (const Bytes& file : files) {
        const auto path = Write(file, "fed.dat");
        TAsDat loaded;
        // Loading the file is the reference. The message stays empty on success, so the comparison
        // below covers both outcomes: a feed that throws where the file loads fails the test, and
        // so does the reverse.
        const std::optional<std::string> message = ThrownMessage([&] { loaded.LoadFromFile(path); });
        // One entry is 36 bytes: 35 and 37 move the piece borders through the entries, 36 keeps a
        // constant shift because of the 4-byte count, 1 splits every field, and 1000 hands over
        // any of these files whole.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{35}, size_t{36}, size_t{37}, size_t{1000}}) {
            SCOPED_TRACE(::testing::Message() << file.size() << " bytes in pieces of " << piece);
            TAsDat dat;
            // Members of an earlier archive are present before each feed, so any left over would
            // make the counts differ.
            dat.LoadFromFile(good);
            EXPECT_EQ(FeedInPieces(dat, path, file, piece), message);
            EXPECT_EQ(dat.FileName(), path);
            ASSERT_EQ(dat.Count(), loaded.Count());
            for (int32_t i = 0; i < dat.Count(); ++i) {
                EXPECT_EQ(dat.NameView(i), loaded.NameView(i)) << i;
                EXPECT_EQ(dat.OffsetOf(i), loaded.OffsetOf(i)) << i;
                EXPECT_EQ(dat.SizeOf(i), loaded.SizeOf(i)) << i;
                EXPECT_EQ(dat.NameIsClean(i), loaded.NameIsClean(i)) << i;
            }
        }
    }
}

// A feed asks for the count, then for the index, never for member bytes.
// The archive before it is gone from the start; the new one holds its
// members as they come, each whole once the entry after it is in, and none
// when the feed ends unfinished.
TEST_F(AsDat, AFeedWantsTheIndexOnlyAndShowsTheMembersAsTheyCome)
{
    const Bytes file = ExampleArchive(); // count 3: a.ypf, Portals.tbl, the end
    const auto good = Write(file, "good.dat");
    TAsDat dat;
    dat.LoadFromFile(good);
    {
        // Constructing the feed is what clears dat and sets its name; no byte has been taken yet.
        TAsDatIndexFeed feed(dat, Dir / "a.dat", static_cast<int64_t>(file.size()));
        EXPECT_EQ(dat.Count(), 0);
        EXPECT_EQ(dat.FileName(), Dir / "a.dat");
        EXPECT_EQ(feed.Wanted(), 4);
        // Half of the count: the feed keeps the two bytes and asks for the other two, and can't
        // yet say how many members there are.
        feed.Take(std::span(file).first(2));
        EXPECT_EQ(feed.Wanted(), 2);
        EXPECT_EQ(feed.Members(), 0);
        // These 40 bytes are the rest of the count, the first entry of 36 and 2 bytes of the
        // second. Of the 108 index bytes 38 are in, so 70 are wanted. Members is the announced
        // total, 3 - 1 = 2. The first member can already be named but is not complete, because its
        // size depends on the second entry's offset.
        feed.Take(std::span(file).subspan(2, 40)); // the count and a.ypf's entry
        EXPECT_EQ(feed.Wanted(), 36 * 3 - 38);
        EXPECT_EQ(feed.Members(), 2);
        EXPECT_EQ(dat.Count(), 1);
        EXPECT_EQ(feed.Complete(), 0);
        EXPECT_EQ(dat.NameView(0), u"a.ypf");
        // Up to byte 78 now, which completes the second entry and starts the third. The first size
        // can be worked out: 128 - 112 = 16.
        feed.Take(std::span(file).subspan(42, 36)); // Portals.tbl's: a.ypf is whole
        EXPECT_EQ(feed.Complete(), 1);
        EXPECT_EQ(dat.SizeOf(0), 16u);
    }
    // The feed went out of scope without Finish, and its end took the partial members out of dat
    // again. The feed works on dat, so dat has to outlive it.
    EXPECT_EQ(dat.Count(), 0);

    TAsDatIndexFeed feed(dat, Dir / "a.dat", static_cast<int64_t>(file.size()));
    // Takes 140 bytes where 112 are wanted; the surplus is accepted without an error, so a caller
    // need not trim its last piece.
    feed.Take(file); // the whole file, member bytes too
    EXPECT_EQ(feed.Wanted(), 0);
    EXPECT_EQ(feed.Complete(), 2);
    feed.Finish();
    ASSERT_EQ(dat.Count(), 2);
    EXPECT_EQ(dat.NameView(1), u"Portals.tbl");
    EXPECT_EQ(dat.SizeOf(1), 12u);
}

// The outcome is that of a damaged file: the old members are dropped and the new name is set
// before the open fails.
TEST_F(AsDat, AMissingArchiveGivesTheOpenErrorAndNoMembers)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive()));
    const auto missing = Dir / "missing.dat";
    EXPECT_THROW(dat.LoadFromFile(missing), EFOpenError);
    EXPECT_EQ(dat.Count(), 0);
    EXPECT_EQ(dat.FileName(), missing);
}

// Going from three members to one shows that the index is replaced, not overwritten in place with
// the tail of the old one left behind.
TEST_F(AsDat, ReloadingASmallerArchiveLeavesOnlyItsMembers)
{
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromMembers({{Ascii("1"), {}}, {Ascii("2"), {}}, {Ascii("3"), {}}}), "big.dat"));
    ASSERT_EQ(dat.Count(), 3);
    dat.LoadFromFile(Write(DatFromMembers({{Ascii("only"), {1, 2}}}), "small.dat"));
    ASSERT_EQ(dat.Count(), 1);
    EXPECT_EQ(dat[0].FileName, u"only");
}

// An index read by another archive object (the viewer reads the command
// line's archive on a second thread) is taken over as if read here: members,
// names and file name, or after a failed read no members.
TEST_F(AsDat, TakingAnotherArchivesIndexIsLoadingItsFile)
{
    const auto good = Write(ExampleArchive());
    // Two bytes end inside the count, so this archive fails with the read error.
    const auto broken = Write({1, 0}, "broken.dat");
    for (const auto& path : {good, broken}) {
        SCOPED_TRACE(path.string());
        TAsDat reader;
        TAsDat loaded;
        // For the broken file the first load throws, so the second does not run and loaded stays
        // empty. Nothing is compared with it in that case, since the taker has no members either.
        const bool failed = ThrownMessage<EReadError>([&] {
                                reader.LoadFromFile(path);
                                loaded.LoadFromFile(path);
                            }).has_value();
        TAsDat taker;
        // Gives the taker a member of its own, which must be gone after the transfer even when the
        // other archive's read had failed.
        taker.LoadFromFile(Write(DatFromMembers({{Ascii("old.ypf"), {1}}}), "old.dat"));
        taker.TakeIndexFrom(reader);
        EXPECT_EQ(failed, path == broken);
        EXPECT_EQ(taker.FileName(), path);
        ASSERT_EQ(taker.Count(), failed ? 0 : 2);
        for (int32_t i = 0; i < taker.Count(); ++i) {
            EXPECT_EQ(taker.NameView(i), loaded.NameView(i));
            EXPECT_EQ(taker.OffsetOf(i), loaded.OffsetOf(i));
            EXPECT_EQ(taker.SizeOf(i), loaded.SizeOf(i));
            // Items made after the transfer must point to the archive that now holds the index. A
            // pointer to the reader would be wrong here and would dangle once the reader is
            // destroyed.
            EXPECT_EQ(taker[i].FOwner, &taker);
        }
        // The index is moved, not shared: the reader ends up as if it had never loaded anything.
        EXPECT_EQ(reader.Count(), 0);
        EXPECT_TRUE(reader.FileName().empty());
    }
}

// Look-ups match every character: a name in another case is another name,
// and twins are found one after the other.
TEST_F(AsDat, MembersAreFoundByTheirExactNameOrByATestOfTheName)
{
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromMembers({{Ascii("a"), {1}}, {Ascii("B.ypf"), {2}}, {Ascii("a"), {3}}, {Ascii("c.ypf"), {4}}})));
    struct Case {
        std::u16string name;
        int32_t from;
        int32_t found;
    };
    // A start below 0 counts as 0, so c.ypf from -5 is found at 3, and a start past the end finds
    // nothing. The second "a" is at 2, so a search from 1 gives 2 and one from 3 gives -1.
    for (const Case& c : {Case{u"a", 0, 0}, Case{u"a", 1, 2}, Case{u"a", 3, -1}, Case{u"A", 0, -1}, Case{u"b.ypf", 0, -1},
                          Case{u"B.ypf", 0, 1}, Case{u"c.ypf", -5, 3}, Case{u"", 0, -1}, Case{u"a", 99, -1}})
        EXPECT_EQ(FindMemberNamed(dat, c.name, c.from), c.found) << ToUtf8(c.name) << " from " << c.from;
    const auto ypf = [](std::u16string_view name) { return name.ends_with(u".ypf"); };
    EXPECT_EQ(FindMember(dat, ypf), 1);
    EXPECT_EQ(FindMember(dat, ypf, 2), 3);
    EXPECT_EQ(FindMember(dat, ypf, 4), -1);
    TAsDat empty;
    EXPECT_EQ(FindMemberNamed(empty, u"a"), -1);
}

// A name no member has is answered with the members it most likely meant:
// the same last part, letters A to Z folded, slashes and backslashes alike;
// the whole name matching that way first, then archive order, five at most.
TEST_F(AsDat, ClosestMembersShareTheLastPartWholeNameMatchesFirst)
{
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromMembers({
        {Encode(u"a\\불꽃.ypf"), {1}},      // 0
        {Encode(u"effect\\불꽃.ypf"), {2}}, // 1
        {Ascii("effect\\Slime.YPF"), {3}},  // 2
        {Ascii("slime.ypf"), {4}},           // 3
        {Ascii("x\\slime.ypfx"), {5}},      // 4
        {Ascii("b/slime.ypf"), {6}},         // 5
        {Ascii("c\\slime.ypf"), {7}},       // 6
        {Ascii("d\\slime.ypf"), {8}},       // 7
        {Ascii("e\\slime.ypf"), {9}},       // 8
    })));
    // The expected numbers are those in the remarks beside the members above, in the order of the
    // answer.
    struct Case {
        const char* desc;
        std::u16string name;
        std::vector<int32_t> closest;
    };
    // For EFFECT/slime.ypf member 2 matches as a whole and comes first; 3, 5, 6, 7 and 8 share the
    // last part, and the limit of five drops 8. Member 4 ends in ypfx and never counts.
    const Case cases[] = {
        {"the last part alone, in archive order", u"불꽃.ypf", {0, 1}},
        {"a slash for the backslash puts that member first", u"effect/불꽃.ypf", {1, 0}},
        {"letters folded, the whole name first, at most five", u"EFFECT/slime.ypf", {2, 3, 5, 6, 7}},
        {"a backslash for the slash", u"B\\SLIME.ypf", {5, 2, 3, 6, 7}},
        {"only the last part counts, not a part of it", u"slime.yp", {}},
        {"Hangul is not folded", u"effect\\불.ypf", {}},
        {"an empty name", u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(ClosestMembers(dat, c.name), c.closest);
    }
    // With a limit of 2 the whole match, member 3, still comes before member 2: the ranking is
    // done before the list is cut.
    EXPECT_EQ(ClosestMembers(dat, u"slime.ypf", 2), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(ClosestMembers(TAsDat(), u"a"), std::vector<int32_t>{});
}

TEST_F(AsDat, AMissingNameIsSaidWithTheClosestMembersAsAQuestion)
{
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromMembers(
        {{Encode(u"effect\\불꽃.ypf"), {1}}, {Ascii("a\\x"), {2}}, {Ascii("b\\x"), {3}}, {Ascii("c\\x"), {4}}, {{'q', '\n'}, {}}})));
    struct Case {
        std::u16string name;
        std::string message;
    };
    // No member matches d/x as a whole, so archive order decides, while B/x moves b\x to the
    // front. A name with a control character is written in the $'...' form with an escape, so the
    // message stays on one line.
    const Case cases[] = {
        {u"불꽃.ypf", ToUtf8(u"no member named \"불꽃.ypf\"; did you mean \"effect\\불꽃.ypf\"?")},
        {u"d/x", "no member named \"d/x\"; did you mean \"a\\x\", \"b\\x\" or \"c\\x\"?"},
        {u"B/x", "no member named \"B/x\"; did you mean \"b\\x\", \"a\\x\" or \"c\\x\"?"},
        {u"nothing", "no member named \"nothing\""},
        {u"Q\n", "no member named $'Q\\n'; did you mean $'q\\n'?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NoMemberNamed(dat, c.name), c.message);
    // DidYouMean supplies just the question part, and without a close member it is empty, so a
    // caller can append it to a message of its own.
    EXPECT_EQ(DidYouMean(dat, u"nothing"), "");
}

TEST_F(AsDat, ItemsOutsideTheRangeFail)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive()));
    // The example has three entries but two members, so 2 is the position of the end marker and
    // must be refused like any other number past the end.
    for (int32_t bad : {-1, 2, INT32_MAX}) {
        EXPECT_EQ(ThrownMessage<EArgumentOutOfRange>([&] { (void)dat.Items(bad); }), "引数が範囲外です") << bad;
    }
    TAsDat empty;
    EXPECT_THROW((void)empty.Items(0), EArgumentOutOfRange);
}

TEST_F(AsDat, ItemsAreCopies)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive()));
    // Changing the item must not reach the archive's index, which the second read through dat[0]
    // shows.
    TAsDatItem item = dat[0];
    item.FileName = u"changed";
    item.Size = 1;
    EXPECT_EQ(dat[0].FileName, u"a.ypf");
    EXPECT_EQ(dat[0].Size, 16u);
}

TEST_F(AsDat, SaveToFileWritesTheMemberBytesUnchanged)
{
    // Includes a zero byte and bytes above 0x7F, which would be lost or altered if the data were
    // handled as text.
    const Bytes data{0, 1, 2, 0xFE, 0xFF, 'x'};
    TAsDat dat;
    // Saves the second member, so a copy that started at the beginning of the data would bring the
    // two bytes of the first.
    dat.LoadFromFile(Write(DatFromMembers({{Ascii("first"), {9, 9}}, {Ascii("second"), data}})));
    dat[1].SaveToFile(Dir / "out.bin");
    EXPECT_EQ(ReadFile(Dir / "out.bin"), data);

    // SaveToStream appends at the target's position.
    TMemoryStream m;
    // Leaves the stream at position 2; the six member bytes go after that, for a size of 8.
    m.WriteBuffer("ab", 2);
    dat[1].SaveToStream(m);
    EXPECT_EQ(m.Size(), 2 + static_cast<int64_t>(data.size()));
}

TEST_F(AsDat, AnEmptyMemberGivesAnEmptyFileAndLeavesAStreamUnchanged)
{
    TAsDat dat;
    dat.LoadFromFile(Write(DatFromEntries({{76, Ascii("e")}, {76, {}}})));
    // The target already has content, so a save that skipped writing because there is nothing to
    // copy would leave the old 3 bytes in place.
    WriteFile(Dir / "old.bin", {1, 2, 3});
    dat[0].SaveToFile(Dir / "old.bin");
    EXPECT_TRUE(ReadFile(Dir / "old.bin").empty());
    TMemoryStream m;
    m.WriteBuffer("xyz", 3);
    dat[0].SaveToStream(m);
    EXPECT_EQ(m.Size(), 3);
    EXPECT_EQ(m.Position(), 3);
}

TEST_F(AsDat, AMemberPastTheEndFailsWithTheReadErrorAndLeavesNoHalfFile)
{
    // Offsets 200 then 100: size 4294967196 from 200; the file holds 40 more bytes.
    Bytes tail(200 - 76 + 40, 0x5A);
    TAsDat dat;
    // The index takes 76 bytes and the tail 164, so the file ends at 240. The member starts at
    // 200, and 40 of its claimed bytes can be read before the data runs out.
    dat.LoadFromFile(Write(DatFromEntries({{200, Ascii("w")}, {100, {}}}, tail)));
    // Run once without a target file and once over an existing one; the first round must leave no
    // w.bin, or the second would not begin as intended.
    for (const bool existed : {false, true}) {
        if (existed)
            WriteFile(Dir / "w.bin", {1, 2, 3});
        EXPECT_EQ(ThrownMessage<EReadError>([&] { dat[0].SaveToFile(Dir / "w.bin"); }), "ストリームからの読み取りエラー");
        // The 40 bytes copied before the failure never pass for the member,
        // and a file of that name keeps what it held.
        EXPECT_EQ(std::filesystem::exists(Dir / "w.bin"), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(Dir / "w.bin"), (Bytes{1, 2, 3}));
        }
        // Counts the entries in the folder: the archive itself, and w.bin if it was there before.
        // Any temporary file left by the failed save would raise the number.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), existed ? 2 : 1);
    }
}

TEST_F(AsDat, SavingAfterTheArchiveHasGoneFailsWithItsOwnMessage)
{
    TAsDat dat;
    const auto path = Write(ExampleArchive());
    dat.LoadFromFile(path);
    // Loading does not keep the file usable for later copies: the save opens the archive by its
    // path, so removing it in between has to give an error of its own and leave the target stream
    // empty.
    std::filesystem::remove(path);
    TMemoryStream m;
    EXPECT_EQ(ThrownMessage<EDatNotFound>([&] { dat[0].SaveToStream(m); }), "DATファイルが開けません");
    EXPECT_EQ(m.Size(), 0);
}

TEST_F(AsDat, ReadRangeReadsInsideTheMemberOnly)
{
    // Member 0 holds 10 bytes; member 1 claims 8 bytes, of which the file has 3.
    Bytes tail{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Three entries put the data at 112. Member a covers 112 to 121, and of member b's 122 to 129
    // the file has just 122 to 124, since it is 125 bytes long.
    const auto path = Write(DatFromEntries({{112, Ascii("a")}, {122, Ascii("b")}, {130, {}}}, tail));
    TAsDat dat;
    dat.LoadFromFile(path);
    struct Case {
        int32_t member;
        int64_t start, count;
        Bytes bytes;
    };
    for (const Case& c : {Case{0, 0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{0, 4, 3, {4, 5, 6}},
                          Case{0, 8, 100, {8, 9}}, // never past the member's end
                          Case{0, 10, 5, {}}, Case{0, 99, 5, {}}, Case{0, 3, 0, {}},
                          Case{1, 1, 7, {11, 12}}}) { // fewer where the file ends
        // At least one byte, because data() of an empty vector may be null, which the case with
        // count 0 would otherwise pass on.
        Bytes buffer(static_cast<size_t>(std::max<int64_t>(c.count, 1)), 0xEE);
        const int64_t n = dat[c.member].ReadRange(c.start, buffer.data(), c.count);
        // Cut to the number of bytes reported, so one comparison checks both the returned count
        // and the content. For member 1 from 1, seven are asked for and two come back.
        buffer.resize(static_cast<size_t>(n));
        EXPECT_EQ(buffer, c.bytes) << c.member << " " << c.start << " " << c.count;
    }
    uint8_t b = 0;
    // A start or count that is too large is cut to the member, but a negative one is an error.
    EXPECT_THROW((void)dat[0].ReadRange(-1, &b, 1), EArgumentOutOfRange);
    EXPECT_THROW((void)dat[0].ReadRange(0, &b, -1), EArgumentOutOfRange);
    // The item is taken while the file exists and read after it is gone: it holds no open file,
    // and ReadRange opens the archive when called.
    const TAsDatItem kept = dat[0];
    std::filesystem::remove(path);
    EXPECT_THROW((void)kept.ReadRange(0, &b, 1), EDatNotFound);
}

TEST_F(AsDat, SaveToFileIntoAMissingFolderGivesTheCreateError)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive()));
    // The folder "no" does not exist and is not created on the way, so the output file can't be
    // made.
    EXPECT_THROW(dat[0].SaveToFile(Dir / "no" / "x"), EFCreateError);
}

TEST_F(AsDat, LoadFromDatHandsTheFormatExactlyTheMemberAtPositionZero)
{
    TAsDat dat;
    dat.LoadFromFile(Write(ExampleArchive()));
    TRecordingFile file;
    // Position 0 and size 12 show that the format gets a stream of the member alone, not the
    // archive stream placed at offset 128. A format's LoadFromStream may therefore take
    // Stream.Size() as the end of its data.
    file.LoadFromDat(dat, 1);
    EXPECT_EQ(file.Position, 0);
    EXPECT_EQ(file.Bytes.size(), 12u);
    EXPECT_EQ(file.Bytes[0], 1);
    EXPECT_EQ(file.FileName(), u"Portals.tbl");
    EXPECT_THROW(file.LoadFromDat(dat, 2), EArgumentOutOfRange);
}

TEST_F(AsDat, LoadFromFileReadsTheWholeFile)
{
    TRecordingFile file;
    const auto path = Write({1, 2, 3}, "x.bin");
    file.LoadFromFile(path);
    EXPECT_EQ(file.Bytes, (Bytes{1, 2, 3}));
    // Loaded from disk, the object's FileName is the whole path; loaded from an archive, as in the
    // test above, it is the member's name.
    EXPECT_EQ(file.FileName(), path.u16string());
    EXPECT_THROW(file.LoadFromFile(Dir / "missing"), EFOpenError);
}

} // namespace
