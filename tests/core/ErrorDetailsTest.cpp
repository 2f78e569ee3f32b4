// What a damaged file's error says besides its message: which file (and
// member), what was being read and where, the system's reason. The message
// itself stays the one the windows show; the details follow it.

#include "archive/Errors.h"
#include "archive/MemberReads.h"
#include "archive/Streams.h"
#include "archive/asdat.h"
#include "formats/astbl.h"
#include "formats/asypf.h"

#include "PngChunks.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

// Message and details are held apart so that each can be compared on its own. Both are copies,
// because the caught exception they come from is gone once its handler ends.
struct Failure {
    std::string Message;
    std::vector<std::string> Details;
};

// The message and details of the Exception f throws.
Failure FailureOf(const std::function<void()>& f)
{
    // An exception of a type not derived from Exception passes through here and reaches
    // GoogleTest, which fails the test for it.
    try {
        f();
    } catch (const Exception& e) {
        return {e.what(), ErrorDetails(e)};
    }
    // ADD_FAILURE records the failure without returning, so the caller goes on to compare an empty
    // Failure and its own checks report too.
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// The failing step is stored as a callable, not run while the table is built, so that it throws
// inside FailureOf's try block.
struct FailureCase {
    const char* desc;
    std::function<void()> open;
    Failure expected;
};

// Each case's open fails with its message and exactly its details.
void ExpectEach(const std::vector<FailureCase>& cases)
{
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.desc);
        const Failure got = FailureOf(c.open);
        EXPECT_EQ(got.Message, c.expected.Message);
        EXPECT_EQ(got.Details, c.expected.Details);
    }
}

// Adds quotes but escapes nothing, so it gives the expected text just for names that need no
// escaping. A name with a control character comes out in another form, $'...', as the
// MessageWithDetails test spells out.
std::string Quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

std::string FileLine(const std::filesystem::path& path)
{
    return "ファイル: " + Quoted(path);
}

// Takes the place of FileLine when the damage lies inside a member: a single detail names both the
// archive and the member.
std::string MemberLine(const std::filesystem::path& archive, const std::string& member)
{
    return "アーカイブ " + Quoted(archive) + " のメンバー \"" + member + "\"";
}

// Loads member index of archive as a T.
template <class T>
std::function<void()> LoadMember(const std::filesystem::path& archive, int32_t index)
{
    // The path and index are captured by value because the callable runs after LoadMember has
    // returned. The archives given here have a sound index, so the expected error comes from
    // LoadFromDat and not from opening the file.
    return [archive, index] {
        TAsDat dat;
        dat.LoadFromFile(archive);
        T loaded;
        loaded.LoadFromDat(dat, index);
    };
}

constexpr const char* ReadError = "ストリームからの読み取りエラー";

// A sprite with one definition holding one image, and where that image's
// record lies.
Bytes OneImageSprite(int64_t& imageAt)
{
    YpfFile file;
    file.Definitions.resize(1);
    file.Definitions[0].ImageDefs.resize(1);
    YpfPlaces places;
    Bytes bytes = YpfBytes(file, &places);
    // YpfBytes fills places with byte offsets by definition and then by image, so at(0).at(0) is
    // the sole image of the sole definition.
    imageAt = places.ImageDefs.at(0).at(0);
    return bytes;
}

// The damaged inputs a user meets, each opened as the front ends open it.
TEST(ReadErrorDetails, SayWhichFileWhatWasReadAndWhere)
{
    TempDir dir;
    const auto archive = [&](const std::string& name, const Bytes& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    };
    const auto load = [](const std::filesystem::path& path) {
        return [path] {
            TAsDat dat;
            dat.LoadFromFile(path);
        };
    };

    const auto empty = archive("empty.dat", {});
    // Two bytes, where the count alone takes four: the error must say the file ends at byte 2.
    const auto shortCount = archive("short-count.dat", {1, 0});
    // A PNG begins with the bytes 89 50 4E 47. Read as a little-endian count they give 0x474E5089,
    // which is the 1,196,314,761 in the expected text.
    const Bytes pngBytes = PngFile({PngHeader(1, 1, 8, PngColour::Rgb), PngZeroImageData(1, 3), PngEnd()});
    const auto png = archive("picture.dat", pngBytes);
    // Four bytes of count and 36 of index make 40, the byte at which the message says the index
    // ends.
    const auto huge = archive("huge.dat", ByteWriter().I32(1000000).Zeros(36).Take());
    Bytes cut = DatFromMembers({{Ascii("a.txt"), Bytes(20, 1)}, {Ascii("b.txt"), Bytes(20, 2)}});
    // Keeps the count, one whole 36-byte index entry and 10 bytes of the next, 50 bytes in all.
    // The expected text asks for 36 × 3 although there are two members, since the index holds one
    // entry more than the archive has members.
    cut.resize(4 + 36 + 10);
    const auto cutIndex = archive("cut.dat", cut);
    const auto negative = archive("negative.dat", ByteWriter().I32(-1).Take());

    // a.txt claims 8,882 bytes from 9,548 of a 12,000-byte file.
    const auto pastEnd = archive("past-end.dat", DatFromEntries({{9548, Ascii("a.txt")}, {9548 + 8882, {}}},
                                                                Bytes(12000 - 4 - 2 * 36, 0)));
    int64_t imageAt = 0;
    Bytes garbled = OneImageSprite(imageAt);
    // EndY follows two 2-byte fields and so starts at imageAt + 4. Cutting at imageAt + 5 leaves
    // one of its two bytes, which gives both numbers in imageRead.
    garbled.resize(static_cast<size_t>(imageAt) + 5); // inside the image's EndY
    // The table claims 1,000 records of 6 bytes but has room for one: 2 + 4 + 6 = 12 bytes, the
    // end named in the expected text.
    const Bytes tooManyPortals = ByteWriter().U16(1).I32(1000).Zeros(6).Take();
    // The order matters: the LoadMember cases below pick these members by index, 0 to 3. The bytes
    // 0x10, 0x00 of old.ypf are version 16 in little-endian order.
    const auto members = archive("members.dat", DatFromMembers({{Ascii("garbled.ypf"), garbled},
                                                               {Ascii("old.ypf"), {0x10, 0x00, 0, 0}},
                                                               {Ascii("empty.ypf"), {}},
                                                               {Ascii("Portals.tbl"), tooManyPortals}}));
    // The same bytes as the first member, now as a file of their own. The two cases differ just in
    // their first detail, and byte positions count from the start of the sprite, not of the
    // archive.
    const auto looseSprite = archive("garbled.ypf", garbled);
    const auto memberBytes = [&](int32_t index) {
        // index must be copied, as it is a parameter that ends with the outer call; pastEnd may be
        // a reference because it outlives ExpectEach. Loading this archive succeeds, and the error
        // appears when the member is fetched and saved.
        return [&pastEnd, index] {
            TAsDat dat;
            dat.LoadFromFile(pastEnd);
            TMemoryStream out;
            dat.Items(index).SaveToStream(out);
        };
    };
    const std::string imageRead = "バイト " + std::to_string(imageAt + 4) + " から 2 バイトが必要ですが、データはバイト " +
                                  std::to_string(imageAt + 5) + " で終わっています";
    // 9,548 + 8,882 is 18,430, beyond the 12,000 bytes the file has.
    const std::string past = "メンバー \"a.txt\" はファイルの終わりを越えています (オフセット 9,548 + サイズ 8,882 > 12,000)";

    ExpectEach({
        {"an empty file", load(empty), {ReadError, {FileLine(empty), "ファイルが空です"}}},
        {"a count cut short", load(shortCount),
         {ReadError, {FileLine(shortCount), "エントリー数には 4 バイトが必要ですが、ファイルはバイト 2 で終わっています"}}},
        {"a PNG renamed .dat", load(png),
         {ReadError,
          {FileLine(png), "インデックスはバイト " + std::to_string(pngBytes.size()) + " で終わっています。36 × 1,196,314,761 バイトが必要です"}}},
        {"a count too large for the file", load(huge),
         {ReadError, {FileLine(huge), "インデックスはバイト 40 で終わっています。36 × 1,000,000 バイトが必要です"}}},
        {"an index cut short", load(cutIndex),
         {ReadError, {FileLine(cutIndex), "インデックスはバイト 50 で終わっています。36 × 3 バイトが必要です"}}},
        {"a negative count", load(negative), {"範囲チェックエラー", {FileLine(negative), "インデックス: 数が負です (-1)"}}},
        {"a member past the file's end, saved", memberBytes(0), {ReadError, {FileLine(pastEnd), past}}},
        {"a member past the file's end, read with others",
         [&] {
             // Reading through ReadMembers must give the same two details as saving the member
             // alone.
             TAsDat dat;
             dat.LoadFromFile(pastEnd);
             (void)ReadMembers(dat, std::vector<int32_t>{0});
         },
         {ReadError, {FileLine(pastEnd), past}}},
        {"a member the archive does not have", memberBytes(5),
         {"引数が範囲外です", {FileLine(pastEnd), "メンバー 5 はありません。アーカイブのメンバーは 1 個です"}}},
        {"a garbled sprite member", LoadMember<TAsYpf>(members, 0),
         {ReadError, {MemberLine(members, "garbled.ypf"), "定義 0 の画像 0: " + imageRead}}},
        {"a sprite member of another version", LoadMember<TAsYpf>(members, 1),
         {"未対応のファイルです", {MemberLine(members, "old.ypf"), "バージョン 16 のファイルです。スプライト ファイルはバージョン 17 です"}}},
        {"an empty sprite member", LoadMember<TAsYpf>(members, 2), {ReadError, {MemberLine(members, "empty.ypf"), "ヘッダー: メンバーが空です"}}},
        {"a portal table member with too many records", LoadMember<TAsTbl>(members, 3),
         {ReadError,
          {MemberLine(members, "Portals.tbl"), "ポータル テーブルはバイト 12 で終わっています。6 × 1,000 バイトが必要です"}}},
        {"a garbled sprite file",
         [&] {
             TAsYpf ypf;
             ypf.LoadFromFile(looseSprite);
         },
         {ReadError, {FileLine(looseSprite), "定義 0 の画像 0: " + imageRead}}},
    });
}

// Every prefix of a sound archive that fails says where the file ends, in
// one detail after the file's: a cut anywhere is described, never bare.
TEST(ReadErrorDetails, EveryCutArchiveSaysWhereItEnds)
{
    TempDir dir;
    const Bytes whole = DatFromMembers({{Ascii("a.txt"), Bytes(5, 1)}, {Ascii("b.txt"), Bytes(7, 2)}});
    // Stops at 4 + 3 × 36 = 112 bytes, where the count and the three index entries are complete.
    // From there on a cut removes only member data, which loading does not report.
    for (size_t length = 0; length < 4 + 3 * 36; ++length) {
        SCOPED_TRACE(length);
        const auto path = dir / "cut.dat";
        WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)));
        const Failure got = FailureOf([&] {
            TAsDat dat;
            dat.LoadFromFile(path);
        });
        EXPECT_EQ(got.Message, ReadError);
        // Fatal, unlike the check before it, because the next lines index into Details.
        ASSERT_EQ(got.Details.size(), 2U);
        EXPECT_EQ(got.Details[0], FileLine(path));
        // An empty file has its own wording. Lengths 1 to 3 cut the count and 4 to 111 cut the
        // index, with different text before the position, so just the shared ending is searched
        // for. The words on both sides of the number keep 1 from matching 11.
        if (length == 0)
            EXPECT_EQ(got.Details[1], "ファイルが空です");
        else
            EXPECT_NE(got.Details[1].find("バイト " + std::to_string(length) + " で終わっています"), std::string::npos)
                << got.Details[1];
    }
}

// What the message already says is not said again; what it leaves out is.
TEST(ReadErrorDetails, LeaveOutWhatTheMessageSays)
{
    ExpectEach({
        {"an open refused names the file and reason itself",
         [] { throw EFOpenError("a.dat", "Permission denied", 13); },
         {"ファイル a.dat は開けません。 Permission denied ", {}}},
        {"a refused read gives its reason itself, not its file",
         [] { throw EReadFailure(SystemCause(5, "Input/output error", "a.dat")); },
         {"ファイルを読み取れません。Input/output error", {FileLine("a.dat")}}},
        {"a read error gives the system's reason when it has one",
         [] { throw EReadError(SystemCause(5, "Input/output error")); },
         {ReadError, {"システムの理由: Input/output error"}}},
        {"an error with no cause has no details", [] { throw EReadError(); }, {ReadError, {}}},
    });
}

TEST(MessageWithDetails, PutsEachDetailOnAnIndentedLineAfterTheMessage)
{
    const EReadError withPlace(FileCause("a b.dat", "ファイルが空です"));
    // Details follow in order, each after a newline and two spaces.
    EXPECT_EQ(MessageWithDetails(withPlace), std::string(ReadError) + "\n  ファイル: \"a b.dat\"\n  ファイルが空です");
    // Without details the result is the bare message, with no newline at its end.
    EXPECT_EQ(MessageWithDetails(EReadError()), ReadError);
    // A standard exception that is not an Exception is accepted too, and yields its what() text.
    EXPECT_EQ(MessageWithDetails(std::runtime_error("other")), "other");
    // A name with a terminal control is quoted, never written raw.
    const EReadError control(FileCause("x\x1b[2J.dat"));
    // The escape byte 0x1b appears as its octal form, \033. The doubled backslash in the literal
    // stands for one backslash in the output.
    EXPECT_EQ(ErrorDetails(control), std::vector<std::string>{"ファイル: $'x\\033[2J.dat'"});
}

TEST(GroupedNumber, GroupsDigitsByThrees)
{
    // 999 and 1000 lie on either side of the first comma, and UINT64_MAX checks that the full
    // unsigned range is grouped without turning negative.
    const struct {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {12000, "12,000"}, {1196314761, "1,196,314,761"},
                 {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases)
        EXPECT_EQ(GroupedNumber(c.value), c.text) << c.value;
}

} // namespace
